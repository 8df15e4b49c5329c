// The package stream: inflating straight into the caller's memory across
// input-buffer boundaries, bounded failure on damaged input, finding the
// package at the end of a file, and writing savers.
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <numeric>

namespace {

// Compressible but not trivial: runs of a counter mixed with a simple LCG.
std::vector<uint8_t> samplePayload(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = 12345;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = (i / 64) % 3 == 0 ? uint8_t(state >> 24) : uint8_t(i / 7);
  }
  return bytes;
}

// The zlib stream of a package without its trailer.
std::vector<uint8_t> zlibStream(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> package = compressPackage(payload);
  package.resize(package.size() - 4);
  return package;
}

struct OpenFile {
  explicit OpenFile(const std::string& path) : file(fopen(path.c_str(), "rb")) {}
  ~OpenFile() {
    if (file) fclose(file);
  }
  FILE* file;
};

std::string packageErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const PackageError& error) {
    return error.what();
  }
  return "no error";
}

}  // namespace

TEST(PackageStream, ReadsOfEverySizeReturnThePayloadInOrder) {
  std::vector<uint8_t> payload = samplePayload(5'000'000);
  std::vector<uint8_t> compressed = zlibStream(payload);
  std::string path = writeTemporaryFile("sizes.z", compressed);
  // The real buffer, and a tiny one so that every request straddles refills.
  for (uint32_t bufferSize : {0x4000u, 7u}) {
    SCOPED_TRACE(bufferSize);
    OpenFile file(path);
    PackageFileStream stream(file.file, uint32_t(compressed.size()), bufferSize);
    std::vector<uint8_t> got(payload.size());
    size_t at = 0;
    for (uint32_t length : {0u, 1u, 4u, 0u, 3'000'000u, 1u, 0u}) {
      EXPECT_EQ(stream.read(got.data() + at, length), length);
      at += length;
    }
    uint32_t rest = uint32_t(payload.size() - at);
    EXPECT_EQ(stream.read(got.data() + at, rest), rest);
    EXPECT_EQ(got, payload);
    // The payload is over: one more byte is an error, not a wait.
    uint8_t extra;
    EXPECT_THROW(stream.read(&extra, 1), PackageError);
  }
}

TEST(PackageStream, DamagedOrShortStreamsEndInAnError) {
  std::vector<uint8_t> payload = samplePayload(200'000);
  std::vector<uint8_t> good = zlibStream(payload);
  std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  std::vector<uint8_t> corrupted = good;
  for (size_t i = 100; i < 140; ++i) corrupted[i] ^= 0x5A;
  std::vector<uint8_t> badHeader = good;
  badHeader[0] = 0x00;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  const Case cases[] = {
      {"truncated", truncated, "(truncated package)"},
      {"corrupted", corrupted, "damaged compressed data"},
      {"bad header", badHeader, "damaged compressed data (incorrect header check)"},
      {"empty", {}, "goes past what the compressed data can hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFile file(writeTemporaryFile("damaged.z", c.bytes));
    PackageFileStream stream(file.file, uint32_t(c.bytes.size()));
    std::vector<uint8_t> got(payload.size());
    std::string message = packageErrorOf([&] { stream.read(got.data(), uint32_t(got.size())); });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

TEST(PackageStream, ReaderOutlivesItsFile) {
  std::vector<uint8_t> payload = samplePayload(100'000);
  std::vector<uint8_t> compressed = zlibStream(payload);
  FILE* file = fopen(writeTemporaryFile("closed.z", compressed).c_str(), "rb");
  auto stream = std::make_unique<PackageFileStream>(file, uint32_t(compressed.size()));
  std::vector<uint8_t> got(10);
  stream->read(got.data(), 10);
  fclose(file);
  stream.reset();  // touches only the inflater and the buffer
  EXPECT_TRUE(std::equal(got.begin(), got.end(), payload.begin()));
}

TEST(PackageStream, RemainingBoundFollowsTheCompressedLength) {
  std::vector<uint8_t> payload = samplePayload(1000);
  std::vector<uint8_t> stream = zlibStream(payload);
  OpenFile file(writeTemporaryFile("bound.z", stream));
  PackageFileStream fileStream(file.file, uint32_t(stream.size()));
  uint64_t start = fileStream.remainingBound;
  EXPECT_GE(start, uint64_t(stream.size()) * 1032);
  EXPECT_LT(start, uint64_t(stream.size() + 16) * 1032);
  std::vector<uint8_t> got(100);
  fileStream.read(got.data(), 100);
  EXPECT_EQ(fileStream.remainingBound, start - 100);
  EXPECT_EQ(packageErrorOf([&] { checkCount(fileStream, start, 1, "vertices"); }),
            "vertices: " + std::to_string(start) + " entries of 1 bytes, but the package can hold at most " +
                std::to_string(start - 100) + " more bytes");
  EXPECT_EQ(packageErrorOf([&] { checkCount(fileStream, 0xFFFFFFFFu, 2, "indices"); }),
            "indices: 4294967295 entries of 2 bytes exceed 4 GiB");

  MemoryStream memory(payload.data(), payload.size());
  memory.read(got.data(), 100);
  EXPECT_EQ(memory.remainingBound, 900u);
  EXPECT_EQ(packageErrorOf([&] { memory.read(got.data(), 0); }), "no error");
  EXPECT_EQ(packageErrorOf([&] { std::vector<uint8_t> big(901); memory.read(big.data(), 901); }),
            "package stream: the payload ends 1 bytes short of a 901-byte read");
  EXPECT_EQ(memory.position, 100u);
}

TEST(OpenPackage, FindsThePackageAppendedToAFile) {
  std::vector<uint8_t> payload = smallPayload();
  std::vector<uint8_t> saver = samplePayload(3000);  // stands in for the player
  std::vector<uint8_t> package = compressPackage(payload);
  saver.insert(saver.end(), package.begin(), package.end());
  OpenedPackage opened = openPackage(writeTemporaryFile("saver", saver));
  ASSERT_NE(opened.file, nullptr);
  EXPECT_EQ(opened.compressedLength, package.size() - 4);
  {
    PackageFileStream stream(opened.file, opened.compressedLength);
    std::vector<uint8_t> got(payload.size());
    stream.read(got.data(), uint32_t(got.size()));
    EXPECT_EQ(got, payload);  // the last byte read is the last byte of the mode's data
    uint8_t extra;
    EXPECT_THROW(stream.read(&extra, 1), PackageError);
  }
  fclose(opened.file);
}

TEST(OpenPackage, RefusesFilesWithoutAPackage) {
  std::string missing = ::testing::TempDir() + "/no-such-saver";
  std::vector<uint8_t> tooLong = {1, 2, 3, 4, 5, 6, 0xFF, 0, 0, 0};
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {missing, missing + ": cannot open (No such file or directory)"},
      {writeTemporaryFile("short", {1, 2, 3}), "no package appended (the file holds 3 bytes, too few for a trailer)"},
      {writeTemporaryFile("too-long", tooLong), "no package appended (the trailer gives 255 bytes, but only 6 precede it)"},
      // One byte short: the length fits the file, but not beside the trailer.
      {writeTemporaryFile("one-short", {1, 2, 3, 4, 5, 6, 0, 0, 0}),
       "no package appended (the trailer gives 6 bytes, but only 5 precede it)"},
      {writeTemporaryFile("zero", {9, 9, 0, 0, 0, 0}), "no package appended (the trailer gives a length of 0)"},
  };
  for (const Case& c : cases) {
    std::string message = packageErrorOf([&] { openPackage(c.path); });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(message.rfind(c.path, 0), 0u) << "names the file: " << message;
  }
}

// A Windows executable as far as a signature concerns it: the DOS header's
// pointer, the PE signature, the file header and a PE32+ optional header
// with sixteen empty directories; the rest stands in for the sections.
constexpr size_t peHeader = 0x80;
constexpr size_t securityEntry = peHeader + 24 + 112 + 4 * 8;

void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

std::vector<uint8_t> peImage(size_t size) {
  std::vector<uint8_t> bytes = samplePayload(size);
  std::fill(bytes.begin(), bytes.begin() + 0x200, uint8_t(0));
  bytes[0] = 'M';
  bytes[1] = 'Z';
  put32(bytes, 0x3C, peHeader);
  put32(bytes, peHeader, 0x00004550);
  bytes[peHeader + 4 + 16] = 240;  // the optional header's size
  bytes[peHeader + 24] = 0x0B;  // PE32+
  bytes[peHeader + 25] = 0x02;
  bytes[peHeader + 24 + 108] = 16;  // directories
  return bytes;
}

// As signing does it: zeros up to a multiple of 8 bytes, then the table,
// with the header pointing at it.
std::vector<uint8_t> signedCopy(std::vector<uint8_t> file, uint32_t tableSize) {
  file.resize((file.size() + 7) / 8 * 8, 0);
  put32(file, securityEntry, uint32_t(file.size()));
  put32(file, securityEntry + 4, tableSize);
  std::vector<uint8_t> table = samplePayload(tableSize);
  file.insert(file.end(), table.begin(), table.end());
  return file;
}

TEST(OpenPackage, FindsThePackageOfASignedExecutableBeforeItsSignature) {
  std::vector<uint8_t> payload = smallPayload();
  std::vector<uint8_t> package = compressPackage(payload);
  // Every padding that signing may put before the table, none to seven.
  for (size_t extra = 0; extra < 8; ++extra) {
    SCOPED_TRACE(extra);
    std::vector<uint8_t> saver = peImage(4000 + extra);
    saver.insert(saver.end(), package.begin(), package.end());
    size_t unsignedSize = saver.size();
    std::vector<uint8_t> signedSaver = signedCopy(saver, 1544);
    OpenedPackage opened = openPackage(writeTemporaryFile("signed", signedSaver));
    EXPECT_EQ(opened.compressedLength, package.size() - 4);
    EXPECT_EQ(opened.trailerEnd, unsignedSize);
    EXPECT_EQ(opened.signatureBytes, signedSaver.size() - unsignedSize);
    PackageFileStream stream(opened.file, opened.compressedLength);
    std::vector<uint8_t> got(payload.size());
    stream.read(got.data(), uint32_t(got.size()));
    EXPECT_EQ(got, payload);
    fclose(opened.file);
  }
}

// A small package's trailer ends in zeros, which look like padding: here the
// place one byte earlier also has a trailer that points at a zlib header
// (put into the player's bytes), and only the whole stream tells them apart.
TEST(OpenPackage, ATrailerThatEndsInZerosIsNotTakenForPadding) {
  std::vector<uint8_t> payload = smallPayload();
  std::vector<uint8_t> package = compressPackage(payload);
  ASSERT_LT(package.size() - 4, 65536u);  // zero bytes at the trailer's top
  size_t playerSize = 140000;
  while ((playerSize + package.size()) % 8 != 0) ++playerSize;  // no padding
  std::vector<uint8_t> saver = peImage(playerSize);
  saver.insert(saver.end(), package.begin(), package.end());
  // Taken for one byte of padding, the trailer's top zero leaves the four
  // bytes before it as a trailer.
  size_t end = saver.size() - 1;
  uint32_t decoy = uint32_t(saver[end - 4]) | uint32_t(saver[end - 3]) << 8 | uint32_t(saver[end - 2]) << 16;
  ASSERT_LT(decoy + 4, end);
  ASSERT_LT(end - 4 - decoy + 2, playerSize);
  ASSERT_GE(end - 4 - decoy, size_t(0x200));
  saver[end - 4 - decoy] = 0x78;
  saver[end - 4 - decoy + 1] = 0x9C;
  OpenedPackage opened = openPackage(writeTemporaryFile("decoy", signedCopy(saver, 800)));
  EXPECT_EQ(opened.compressedLength, package.size() - 4);
  EXPECT_EQ(opened.trailerEnd, saver.size());
  fclose(opened.file);
}

TEST(OpenPackage, FilesWhoseLastBytesAreNoSignatureKeepTheirTrailer) {
  std::vector<uint8_t> package = compressPackage(smallPayload());
  std::vector<uint8_t> unsignedSaver = peImage(4000);
  unsignedSaver.insert(unsignedSaver.end(), package.begin(), package.end());
  // Signed before packing: the table lies inside, and the package after it.
  std::vector<uint8_t> signedFirst = signedCopy(peImage(4000), 600);
  signedFirst.insert(signedFirst.end(), package.begin(), package.end());
  for (const auto& file : {unsignedSaver, signedFirst}) {
    OpenedPackage opened = openPackage(writeTemporaryFile("unsigned", file));
    EXPECT_EQ(opened.compressedLength, package.size() - 4);
    EXPECT_EQ(opened.trailerEnd, file.size());
    EXPECT_EQ(opened.signatureBytes, 0u);
    fclose(opened.file);
  }
  // A signed player with no package says where it looked.
  std::string message = packageErrorOf([&] { openPackage(writeTemporaryFile("bare", signedCopy(peImage(4000), 600))); });
  EXPECT_NE(message.find("no package appended before the signature"), std::string::npos) << message;
}

TEST(WriteSaver, AppendsThePackageToAnExecutableCopy) {
  std::vector<uint8_t> player = {0x7F, 'E', 'L', 'F', 1, 2, 3};
  std::string playerPath = writeTemporaryFile("player", player);
  std::vector<uint8_t> package = smallPackage();
  std::string output = ::testing::TempDir() + "/saver-out";
  writeSaver(playerPath, package, output);
  struct stat status {};
  ASSERT_EQ(stat(output.c_str(), &status), 0);
#ifndef _WIN32
  // Windows has no executable bit: it goes by the file's extension.
  EXPECT_TRUE(status.st_mode & S_IXUSR);
#endif
  EXPECT_EQ(size_t(status.st_size), player.size() + package.size());
  OpenedPackage opened = openPackage(output);
  EXPECT_EQ(opened.compressedLength, package.size() - 4);
  fclose(opened.file);

  auto messageOf = [](const std::function<void()>& action) {
    try {
      action();
    } catch (const std::runtime_error& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(messageOf([&] { writeSaver("/nonexistent/player", package, output); }).rfind("/nonexistent/player: cannot open the player", 0), 0u);
  EXPECT_EQ(messageOf([&] { writeSaver(playerPath, package, "/nonexistent/dir/saver"); }).rfind("/nonexistent/dir/saver: cannot create the saver", 0), 0u);
}

// A saver built on a signed saver carries neither the old signature (it
// would not hold) nor the old package that lay before it.
TEST(ReadPlayer, ASignedSaverGivesBackItsPlayerUnsigned) {
  std::vector<uint8_t> package = compressPackage(smallPayload());
  const std::string mark = std::string("tessaloom-player") + "-mark:1";
  for (size_t extra : {0u, 3u}) {
    SCOPED_TRACE(extra);
    std::vector<uint8_t> player = peImage(5000 + extra);
    std::copy(mark.begin(), mark.end(), player.begin() + 0x300);
    std::vector<uint8_t> saver = player;
    saver.insert(saver.end(), package.begin(), package.end());
    EXPECT_EQ(readPlayer(writeTemporaryFile("signed-saver", signedCopy(saver, 900))), player);

    // A player signed on its own keeps the zeros (they cannot be told from
    // its own bytes), but no longer points at a table.
    std::vector<uint8_t> bare = readPlayer(writeTemporaryFile("signed-player", signedCopy(player, 900)));
    ASSERT_EQ(bare.size(), (player.size() + 7) / 8 * 8);
    EXPECT_TRUE(std::equal(player.begin(), player.end(), bare.begin()));
  }
}
