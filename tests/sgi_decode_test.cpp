// The SGI reader on pictures written here in each storage, value size and
// channel count, on damaged files of every length, and through a scene.
#include "tests/support/gltf_scene.h"
#include "tools/pack/sgi_decode.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// Writes the lowest `bytes` bytes of value, highest first, since SGI files are big-endian:
// put(out, 474, 2) appends 0x01 0xDA. Higher bits are dropped silently.
void put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

// Runs of repeated values, and literal stretches between them.
std::vector<uint8_t> rleRow(const std::vector<uint32_t>& row, int bytes) {
  // A count has seven bits, so runs and stretches both stop at 127 and a longer one continues in
  // the next packet. The bottom row of channel 0, 40 50 50 60 255, becomes 0x81 40, 2 50, 0x82 60
  // 255, 0 at one byte per value.
  std::vector<uint8_t> out;
  for (size_t x = 0; x < row.size();) {
    size_t same = 1;
    while (x + same < row.size() && row[x + same] == row[x] && same < 127) ++same;
    if (same >= 2) {
      put(out, uint32_t(same), bytes);
      put(out, row[x], bytes);
      x += same;
      continue;
    }
    // The value at x is known to differ from its successor or to be the last, so it belongs to the
    // stretch. The loop stops before a value that equals the one after it, leaving that pair to
    // the next repeat packet.
    size_t literal = 1;
    while (x + literal < row.size() && literal < 127 && !(x + literal + 1 < row.size() && row[x + literal] == row[x + literal + 1]))
      ++literal;
    // The 0x80 bit marks a literal stretch; without it the count means a repeat. Counts are as
    // wide as the values, so two-byte rows carry two-byte counts.
    put(out, 0x80 | uint32_t(literal), bytes);
    for (size_t i = 0; i < literal; ++i) put(out, row[x + i], bytes);
    x += literal;
  }
  // A zero count ends the row.
  put(out, 0, bytes);
  return out;
}

// values[c][y][x], y = 0 the top row as the test thinks of it; the file
// keeps the bottom row first.
using Planes = std::vector<std::vector<std::vector<uint32_t>>>;

// Needs at least one channel and one row, with all planes the size of the first, because the
// header's dimensions are read from values[0].
std::vector<uint8_t> sgi(const Planes& values, bool rle, int bytes) {
  const uint32_t channels = uint32_t(values.size()), height = uint32_t(values[0].size()),
                 width = uint32_t(values[0][0].size());
  std::vector<uint8_t> out;
  put(out, 474, 2);
  out.push_back(rle ? 1 : 0);
  out.push_back(uint8_t(bytes));
  put(out, channels == 1 ? 2 : 3, 2);
  put(out, width, 2), put(out, height, 2), put(out, channels, 2);
  // The twelve bytes written so far are padded to the fixed 512-byte header; the zeros also stand
  // for "no colour map".
  out.resize(512, 0);
  // Channels are stored one after another, not interleaved: all rows of channel 0, then all of
  // channel 1.
  std::vector<std::vector<uint8_t>> rows;  // in file order
  for (uint32_t c = 0; c < channels; ++c)
    for (uint32_t y = 0; y < height; ++y) {
      const std::vector<uint32_t>& row = values[c][height - 1 - y];
      if (rle) {
        rows.push_back(rleRow(row, bytes));
      } else {
        rows.emplace_back();
        for (uint32_t v : row) put(rows.back(), v, bytes);
      }
    }
  if (rle) {
    // Two tables of four-byte entries, first every row's start and then every row's length, sit
    // between header and rows. Three channels of two rows need 48 bytes, so the first row starts
    // at 560 and, being 8 bytes long, puts the second at 568. Verbatim files have no tables.
    size_t at = 512 + rows.size() * 8;
    for (const auto& row : rows) put(out, uint32_t(at), 4), at += row.size();
    for (const auto& row : rows) put(out, uint32_t(row.size()), 4);
  }
  for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
  return out;
}

// A 5 x 2 picture whose channels differ, with runs in its rows.
Planes picture(uint32_t channels, int bytes) {
  Planes planes;
  // 10 becomes 0x0A0A and 255 becomes 0xFFFF, so the same eight-bit results are expected for both
  // sizes.
  const uint32_t scale = bytes == 2 ? 257 : 1;  // 16-bit values keep their top byte
  for (uint32_t c = 0; c < channels; ++c)
    planes.push_back({{10 * scale, 10 * scale, 10 * scale, (20 + c) * scale, (30 + c) * scale},
                      {(40 + c) * scale, (50 + c) * scale, (50 + c) * scale, 60 * scale, 255 * scale}});
  return planes;
}

TEST(SgiDecode, EachStorageValueSizeAndChannelCount) {
  for (bool rle : {false, true})
    for (int bytes : {1, 2})
      for (uint32_t channels : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(testing::Message() << (rle ? "RLE" : "verbatim") << ", " << bytes << " bytes, " << channels << " channels");
        Planes values = picture(channels, bytes);
        std::vector<uint8_t> file = sgi(values, rle, bytes);
        RgbaImage image;
        std::string reason;
        ASSERT_TRUE(decodeSgi(file.data(), file.size(), image, reason)) << reason;
        ASSERT_EQ(image.width, 5u);
        ASSERT_EQ(image.height, 2u);
        for (uint32_t y = 0; y < 2; ++y)
          for (uint32_t x = 0; x < 5; ++x) {
            const uint8_t* p = &image.pixels[(y * 5 + x) * 4];
            // Takes the top byte of a two-byte value, and the whole of a one-byte value.
            auto value = [&](uint32_t c) { return uint8_t(values[c][y][x] >> (8 * (bytes - 1))); };
            // One channel is grey, copied to red, green and blue with full alpha; two add alpha,
            // three are colours, four are colours with alpha.
            uint8_t expected[4] = {value(0), value(0), value(0), 255};
            if (channels == 2) expected[3] = value(1);
            if (channels >= 3) expected[1] = value(1), expected[2] = value(2);
            if (channels == 4) expected[3] = value(3);
            EXPECT_EQ(std::vector<uint8_t>(p, p + 4), std::vector<uint8_t>(expected, expected + 4)) << x << "," << y;
          }
      }
}

TEST(SgiDecode, DamagedFilesAreRefused) {
  std::vector<uint8_t> good = sgi(picture(3, 1), true, 1);
  RgbaImage image;
  std::string reason;
  // Every shorter length: the rows' table, then each row, ends early.
  for (size_t length = 0; length < good.size(); ++length) {
    // The longest cut lacks just the last row's closing zero, and even that must be refused.
    std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(length));
    EXPECT_FALSE(decodeSgi(cut.data(), cut.size(), image, reason)) << length;
  }
  // Offsets below 512 hit header fields, 512 is the first row's start entry, and 512 + 48 is that
  // row's first count. The row has five values, so 0x06 and 0x86 each ask for one too many.
  struct Case {
    const char* fault;
    size_t offset;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a row starting past the end", 512, {0x7F, 0xFF, 0xFF, 0xFF}},
      {"a repeat longer than the row", 512 + 48, {0x06}},
      {"a literal stretch longer than the row", 512 + 48, {0x86}},
      {"a row that ends short", 512 + 48, {0x00}},
      {"two bytes per value declared three", 3, {3}},
      {"storage 2", 2, {2}},
      {"dimension 4", 5, {4}},
      {"a colour map", 107, {1}},
      {"no width", 6, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    std::vector<uint8_t> bad = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + std::ptrdiff_t(c.offset));
    EXPECT_FALSE(decodeSgi(bad.data(), bad.size(), image, reason));
    EXPECT_FALSE(reason.empty());
  }
}

TEST(SgiDecode, SceneTexturedWithAnSgiPicture) {
  fs::path folder = scratch() / "sgi";
  fs::create_directories(folder);
  std::vector<uint8_t> file = sgi(picture(4, 1), true, 1);
  // The temporary stream closes at the end of this statement, so the picture is complete on disk
  // before the import reads it.
  std::ofstream(folder / "plane.rgba", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  writeText(folder / "plane.mtl", "newmtl m\nmap_Kd plane.rgba\n");
  writeText(folder / "plane.obj", "mtllib plane.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl m\nf 1/1 2/2 3/3\n");
  auto import = importFile(folder / "plane.obj");
  EXPECT_TRUE(import->warnings.empty()) << import->warnings.front();
  ASSERT_EQ(import->scene.textures.size(), 1u);
  EXPECT_EQ(import->scene.textures[0]->width, 5u);
  EXPECT_EQ(import->scene.textures[0]->opaque, 0) << "the alpha channel is kept";
}

}  // namespace
