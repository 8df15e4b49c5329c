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
      {writeTemporaryFile("too-long", tooLong), "no package appended (the trailer gives 255 bytes, larger than the file's 10)"},
      {writeTemporaryFile("zero", {9, 9, 0, 0, 0, 0}), "no package appended (the trailer gives a length of 0)"},
  };
  for (const Case& c : cases) {
    std::string message = packageErrorOf([&] { openPackage(c.path); });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(message.rfind(c.path, 0), 0u) << "names the file: " << message;
  }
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
