// PNG decoding from the package stream and the upload of decoded images.
#include "platform/headless_gl.h"
#include "tests/support/fixtures.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

namespace {

// Writes PNG images in memory, decodes them through a MemoryStream and compares the pixels, the
// pixel format and the number of bytes taken with known values. A PngLayout describes an image in
// any PNG colour type; makePng turns it into file bytes with libpng, and decode runs those through
// Image::decodePng. Plain RGB and RGBA images come from encodePng instead. The byte counts matter
// because records follow each other in the stream with no gap. The last test needs a GL context:
// it binds textures and reads back what was uploaded.
struct PngLayout {
  uint32_t width = 2, height = 2;
  int bitDepth = 8;
  int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  std::vector<uint8_t> samples;  // packed rows as libpng takes them
  std::vector<png_color> palette;
  // One alpha per palette entry, in palette order.
  std::vector<uint8_t> paletteAlpha;  // tRNS for palette images
  bool greyTransparent = false;  // tRNS for grey images: grey value 0
  bool background = false;  // bKGD white
};

// A one-row image.
PngLayout pngLayout(uint32_t width, int bitDepth, int colourType, std::vector<uint8_t> samples) {
  PngLayout layout;
  layout.width = width;
  layout.height = 1;
  layout.bitDepth = bitDepth;
  layout.colourType = colourType;
  layout.samples = std::move(samples);
  return layout;
}

// libpng calls this for each piece of output. The io pointer is the vector that makePng registers
// with png_set_write_fn, so pieces are appended in file order.
void appendBytes(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// The samples must hold height times the packed row size, since libpng reads that many bytes
// without knowing where the vector ends. On a libpng error the test is marked as failed and the
// result is empty.
std::vector<uint8_t> makePng(const PngLayout& layout) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // No error handler was given above, so libpng reports an error by jumping back here. This has to
  // come before the calls below, which may all fail.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the test image";
    return {};
  }
  png_set_write_fn(png, &out, appendBytes, nullptr);
  png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!layout.palette.empty()) png_set_PLTE(png, info, layout.palette.data(), int(layout.palette.size()));
  if (!layout.paletteAlpha.empty())
    png_set_tRNS(png, info, layout.paletteAlpha.data(), int(layout.paletteAlpha.size()), nullptr);
  png_color_16 grey0{};
  if (layout.greyTransparent) png_set_tRNS(png, info, nullptr, 0, &grey0);
  // The fields are palette index, red, green, blue and grey.
  png_color_16 white{0, 255, 255, 255, 255};
  if (layout.background) png_set_bKGD(png, info, &white);
  // Writes the header and the palette, transparency and background chunks, so all of them must be
  // set by now.
  png_write_info(png, info);
  size_t rowBytes = png_get_rowbytes(png, info);
  for (uint32_t row = 0; row < layout.height; ++row)
    png_write_row(png, const_cast<png_bytep>(layout.samples.data() + row * rowBytes));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The image and the byte count are kept after a failed decode too, so tests can check what a
// failure leaves behind.
struct Decoded {
  bool ok = false;
  Image image;
  size_t consumed = 0;
};

// Only a false result is recorded in ok; an exception from the stream passes through to the
// caller.
Decoded decode(const std::vector<uint8_t>& bytes) {
  Decoded result;
  MemoryStream stream(bytes.data(), bytes.size());
  result.ok = result.image.decodePng(stream);
  result.consumed = stream.position;
  return result;
}

std::vector<uint8_t> pixelsOf(const Image& image) { return {image.pixels.begin(), image.pixels.end()}; }

}  // namespace

TEST(DecodePng, ColourTypesBecomeTheDocumentedLayouts) {
  std::vector<png_color> palette = {{255, 0, 0}, {0, 0, 255}};
  struct Case {
    const char* name;
    PngLayout layout;
    bool ok;
    uint32_t pixelFormat;
    std::vector<uint8_t> pixels;  // expected, 2 x 2 (or 2 x 1)
  };
  // PNG stores 16-bit samples high byte first, and the decoder keeps that byte: 0x12 0x34 becomes
  // 0x12, and 0x00 0x01 becomes 0.
  PngLayout rgba16 = pngLayout(2, 16, PNG_COLOR_TYPE_RGB_ALPHA, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0xFF, 0x80, 0x00,
                                                             0x00, 0x01, 0x7F, 0xFF, 0x00, 0x00, 0xFF, 0xFF});
  PngLayout paletteOpaque = pngLayout(2, 8, PNG_COLOR_TYPE_PALETTE, {0, 1});
  paletteOpaque.palette = palette;
  PngLayout paletteAlpha = paletteOpaque;
  paletteAlpha.paletteAlpha = {255, 0};
  // The leftmost pixel sits in the highest bit: 0x40 is 01000000, so the two pixels are palette
  // entries 0 and 1.
  PngLayout palette1Bit = pngLayout(2, 1, PNG_COLOR_TYPE_PALETTE, {0x40});
  palette1Bit.palette = palette;
  PngLayout grey = pngLayout(3, 8, PNG_COLOR_TYPE_GRAY, {0, 128, 255});
  // 0xF0 holds the 4-bit values 15 and 0, which scale to 255 and 0.
  PngLayout grey4 = pngLayout(2, 4, PNG_COLOR_TYPE_GRAY, {0xF0});
  PngLayout greyAlpha = pngLayout(1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {200, 100});
  // Grey 0 matches the transparent value and becomes grey 0, alpha 0; grey 255 becomes 255, 255.
  // Those four bytes stay in the image although the decode reports failure.
  PngLayout greyTransparent = pngLayout(2, 8, PNG_COLOR_TYPE_GRAY, {0, 255});
  greyTransparent.greyTransparent = true;
  PngLayout rgb = pngLayout(2, 8, PNG_COLOR_TYPE_RGB, {1, 2, 3, 4, 5, 6});
  // A fully transparent black pixel over the white background comes out as white, with no alpha
  // channel left.
  PngLayout composited = pngLayout(1, 8, PNG_COLOR_TYPE_RGB_ALPHA, {0, 0, 0, 0});
  composited.background = true;
  const Case cases[] = {
      {"16-bit RGBA strips to 8 bits", rgba16, true, PixelRgba, {0x12, 0xAB, 0xFF, 0x80, 0x00, 0x7F, 0x00, 0xFF}},
      {"palette without tRNS", paletteOpaque, true, PixelRgb, {255, 0, 0, 0, 0, 255}},
      {"palette with tRNS", paletteAlpha, true, PixelRgba, {255, 0, 0, 255, 0, 0, 255, 0}},
      {"1-bit palette", palette1Bit, true, PixelRgb, {255, 0, 0, 0, 0, 255}},
      {"grey", grey, true, PixelGrey, {0, 128, 255}},
      {"4-bit grey", grey4, true, PixelGrey, {255, 0}},
      {"grey with alpha becomes RGBA", greyAlpha, true, PixelRgba, {200, 200, 200, 100}},
      {"RGB", rgb, true, PixelRgb, {1, 2, 3, 4, 5, 6}},
      {"bKGD composites the alpha away", composited, true, PixelRgb, {255, 255, 255}},
      // tRNS turns grey into grey with alpha, which no layout holds.
      {"grey with tRNS fails", greyTransparent, false, PixelRgb, {0, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> png = makePng(c.layout);
    Decoded decoded = decode(png);
    EXPECT_EQ(decoded.ok, c.ok);
    EXPECT_EQ(decoded.image.pixelFormat, c.pixelFormat);
    EXPECT_EQ(decoded.image.width, c.layout.width);
    EXPECT_EQ(decoded.image.height, c.layout.height);
    EXPECT_EQ(pixelsOf(decoded.image), c.pixels);
    // This holds for the failing case as well: the PNG has been read to its end before the layout
    // is refused.
    EXPECT_EQ(decoded.consumed, png.size());
  }
}

TEST(DecodePng, ConsumesExactlyThePngSoTheNextRecordFollows) {
  std::vector<uint8_t> first = encodePng(2, 2, PixelRgba, std::vector<uint8_t>(16, 7).data());
  std::vector<uint8_t> second = encodePng(1, 1, PixelRgb, std::vector<uint8_t>{9, 8, 7}.data());
  ByteWriter out;
  // Each record is an opaque flag byte followed by its PNG. The flags differ, so a texture that
  // read the other's flag would show.
  out.value(uint8_t(1));
  out.raw(first.data(), first.size());
  out.value(uint8_t(0));
  out.raw(second.data(), second.size());
  MemoryStream stream(out.bytes.data(), out.bytes.size());
  Texture a, b;
  a.load(stream);
  EXPECT_EQ(stream.position, 1 + first.size());
  b.load(stream);
  EXPECT_EQ(stream.position, out.bytes.size());
  EXPECT_EQ(a.opaque, 1);
  EXPECT_EQ(b.opaque, 0);
  EXPECT_EQ(pixelsOf(a), std::vector<uint8_t>(16, 7));
  EXPECT_EQ(pixelsOf(b), (std::vector<uint8_t>{9, 8, 7}));
}

TEST(DecodePng, LargeRgbaImage) {
  std::vector<uint8_t> pixels(1024 * 1024 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 / 5);
  std::vector<uint8_t> png = encodePng(1024, 1024, PixelRgba, pixels.data());
  // A stray byte after the PNG must stay unread, hence the size minus one below.
  png.push_back(0x42);
  Decoded decoded = decode(png);
  EXPECT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.image.width, 1024u);
  EXPECT_EQ(decoded.image.height, 1024u);
  EXPECT_EQ(decoded.image.pixels.size(), 4'194'304u);
  EXPECT_TRUE(pixelsOf(decoded.image) == pixels);
  EXPECT_EQ(decoded.consumed, png.size() - 1);
}

// Palette and low-bit images expand up to 32 times in the transformations:
// the stream bounds what the PNG stores, not what it becomes.
TEST(DecodePng, PaletteImagesThatCompressWellDecode) {
  struct Case {
    uint32_t side;
    int bitDepth;
  };
  for (Case c : {Case{256, 1}, Case{1024, 8}}) {
    SCOPED_TRACE(c.side);
    PngLayout layout;
    layout.width = layout.height = c.side;
    layout.bitDepth = c.bitDepth;
    layout.colourType = PNG_COLOR_TYPE_PALETTE;
    layout.palette = {{10, 20, 30}, {40, 50, 60}};
    // Rows are rounded up to whole bytes: 256 pixels of 1 bit take 32 bytes, so 8192 in all, which
    // decode to 196608 bytes of RGB. Zero samples all select the first palette entry, so the last
    // decoded byte is its blue, 30.
    layout.samples.assign(size_t(c.side) * ((c.side * c.bitDepth + 7) / 8), 0);
    std::vector<uint8_t> png = makePng(layout);
    Decoded decoded = decode(png);
    EXPECT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.image.pixelFormat, PixelRgb);
    EXPECT_EQ(decoded.image.width, c.side);
    ASSERT_EQ(decoded.image.pixels.size(), size_t(c.side) * c.side * 3);
    EXPECT_EQ(decoded.image.pixels.back(), 30);
    EXPECT_EQ(decoded.consumed, png.size());
  }
}

TEST(DecodePng, BadInput) {
  std::vector<uint8_t> good = encodePng(4, 4, PixelRgba, std::vector<uint8_t>(64, 1).data());

  // Not a signature: false after 8 bytes, the image stays empty.
  std::vector<uint8_t> notPng(20, 'x');
  Decoded decoded = decode(notPng);
  EXPECT_FALSE(decoded.ok);
  EXPECT_EQ(decoded.consumed, 8u);
  EXPECT_EQ(decoded.image.width, 0u);
  EXPECT_TRUE(decoded.image.pixels.empty());

  // A damaged chunk is libpng's error: false, and loading may go on.
  std::vector<uint8_t> damaged = good;
  damaged[good.size() - 20] ^= 0xFF;  // inside the image data
  EXPECT_FALSE(decode(damaged).ok);

  // A header promising far more pixels than the rest of the stream could
  // inflate to is refused before allocating them.
  std::vector<uint8_t> huge = good;
  huge[16] = 0, huge[17] = 0, huge[18] = 0x40, huge[19] = 0x00;  // width 16384
  huge[20] = 0, huge[21] = 0, huge[22] = 0x40, huge[23] = 0x00;  // height 16384
  // The chunk type starts at byte 12 and 13 bytes of header data follow, so the checksum covers 17
  // bytes and is stored at byte 29, high byte first. Without a matching checksum the header would
  // be rejected for that and the size check never reached.
  uint32_t crc = uint32_t(crc32(0, huge.data() + 12, 17));
  for (int i = 0; i < 4; ++i) huge[29 + i] = uint8_t(crc >> (24 - 8 * i));
  decoded = decode(huge);
  EXPECT_FALSE(decoded.ok);
  EXPECT_TRUE(decoded.image.pixels.empty());

  // The stream ending inside the PNG is the stream's error, rethrown once
  // libpng has been cleaned up; every cut point ends the same way.
  for (size_t length = 8; length < good.size(); ++length) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + length);
    Image image;
    MemoryStream stream(cut.data(), cut.size());
    EXPECT_THROW(image.decodePng(stream), PackageError) << length;
  }
}

TEST(TextureBind, UploadsEachLayoutAndRecreatesAfterDelete) {
  // Declared first so that the context outlives every texture below.
  HeadlessGl gl(16, 16);
  struct Case {
    const char* name;
    uint32_t width, height, pixelFormat;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> texels;  // RGBA as GL returns them
  };
  const Case cases[] = {
      {"RGBA", 1, 2, PixelRgba, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      // Rows of 2 RGB or grey pixels are not 4-byte aligned.
      {"RGB", 2, 2, PixelRgb, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}},
      {"grey", 2, 2, PixelGrey, {10, 20, 30, 40},
       {10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255, 40, 40, 40, 255}},
      {"no pixels", 0, 0, PixelRgb, {}, {255, 255, 255, 255}},
      // What a failed grey-with-alpha decode leaves: 2 bytes a pixel under format 2.
      {"short pixels", 2, 1, PixelRgb, {1, 2, 3, 4}, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Texture texture;
    texture.width = c.width;
    texture.height = c.height;
    texture.pixelFormat = c.pixelFormat;
    texture.pixels.assign(c.pixels.begin(), c.pixels.end());
    // A value bind has to put back. With 4-byte alignment GL would look for the second row of a
    // 2-pixel RGB image at byte 8, while the packed rows place it at byte 6.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    texture.bind();
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4);
    // The 16 spare bytes leave room if a larger image than expected was uploaded, such as two
    // texels where one white one should be.
    std::vector<uint8_t> texels(c.texels.size() + 16, 0xEE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    texels.resize(c.texels.size());
    EXPECT_EQ(texels, c.texels);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR_MIPMAP_NEAREST);
  }

  // An RGB picture whose image data is damaged: the rows libpng never
  // reached are not uploaded, one white texel is.
  std::vector<uint8_t> png = encodePng(4, 4, PixelRgb, std::vector<uint8_t>(48, 9).data());
  png[png.size() - 20] ^= 0xFF;  // inside the image data
  Texture failed;
  MemoryStream stream(png.data(), png.size());
  EXPECT_FALSE(failed.decodePng(stream));
  failed.bind();
  // bind leaves the texture bound, so these queries see it. The width tells the single white texel
  // from a 4-pixel-wide upload.
  GLint uploadedWidth = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &uploadedWidth);
  EXPECT_EQ(uploadedWidth, 1);
  uint8_t texel[4] = {};
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  EXPECT_EQ(std::vector<uint8_t>(texel, texel + 4), std::vector<uint8_t>(4, 255));

  Texture texture;
  texture.width = texture.height = 1;
  texture.pixelFormat = PixelRgba;
  texture.pixels.assign(4, 200);
  texture.bind();
  GLuint first = texture.glName;
  // A second bind must reuse the GL texture instead of creating another.
  texture.bind();
  EXPECT_EQ(texture.glName, first);
  EXPECT_TRUE(glIsTexture(first));
  texture.deleteGlTexture();
  EXPECT_EQ(texture.glName, 0u);
  EXPECT_FALSE(glIsTexture(first));
  texture.bind();
  // Not compared with the first name, because GL may hand out a deleted name again.
  EXPECT_NE(texture.glName, 0u);
  EXPECT_TRUE(glIsTexture(texture.glName));
  // GL keeps an error until it is asked for, and nothing earlier in this test asks, so this also
  // covers the binds above.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
