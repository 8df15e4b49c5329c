// The floor of a saver's start with its package: the least any player must
// do before the first frame of that package can be drawn. It opens the same
// 1280 x 720 OpenGL window as bare_context while, beside it, one thread reads
// the saver's appended zlib stream in one inflate and two threads decode
// every PNG in it as soon as it is inflated; it then uploads each picture as a
// texture, clears, and prints "frame" where the player writes its first
// "ScreenSaver::run()" line. What it leaves out is what the player does
// beyond that floor: parsing records, building its drawables, and drawing.
//
// Usage: load_and_context SAVER INFLATED-BYTES
#include "floor_window.h"

#include <png.h>
#include <zlib.h>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Fresh memory the way the player's heap hands it out for large blocks:
// never zeroed by us, faulted in by the huge page where the system allows.
struct Block {
  uint8_t* data = nullptr;
  size_t size = 0;
};

Block freshBlock(size_t size) {
  size_t mapped = (size + (2u << 20) - 1) & ~size_t((2u << 20) - 1);
  void* data = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) return {};
  madvise(data, mapped, MADV_HUGEPAGE);
  return {static_cast<uint8_t*>(data), size};
}

struct Picture {
  Block rgba;
  uint32_t width = 0, height = 0;
};

// The inflated payload as it grows: decoders read behind the inflater.
struct Payload {
  Block bytes;
  std::atomic<size_t> produced{0};
  std::atomic<bool> ended{false};
  bool whole = false;

  // Waits until the first end bytes are there; false when they never come.
  bool reach(size_t end) const {
    while (produced.load(std::memory_order_acquire) < end) {
      if (ended.load(std::memory_order_acquire)) return produced.load() >= end;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
  }
};

// The zlib stream before the saver's 4-byte little-endian trailer, in one
// inflate into a block of the payload's size.
void inflatePackage(const char* path, Payload& payload) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return payload.ended.store(true);
  std::fseek(file, -4, SEEK_END);
  long end = std::ftell(file);
  uint8_t trailer[4];
  uint32_t length = 0;
  if (std::fread(trailer, 1, 4, file) == 4)
    length = trailer[0] | trailer[1] << 8 | trailer[2] << 16 | uint32_t(trailer[3]) << 24;
  std::fseek(file, end - long(std::min<uint64_t>(length, uint64_t(end))), SEEK_SET);
  z_stream z{};
  inflateInit(&z);
  uint8_t in[16 << 10];
  int status = Z_OK;
  for (uint32_t left = length; status == Z_OK;) {
    if (z.avail_in == 0) {
      uint32_t n = left ? uint32_t(std::fread(in, 1, std::min<uint32_t>(left, sizeof in), file)) : 0;
      if (n == 0) break;
      left -= n;
      z.next_in = in;
      z.avail_in = n;
    }
    z.next_out = payload.bytes.data + z.total_out;
    z.avail_out = uInt(std::min<size_t>(payload.bytes.size - z.total_out, 1 << 20));
    if (z.avail_out == 0) break;
    status = inflate(&z, Z_NO_FLUSH);
    payload.produced.store(z.total_out, std::memory_order_release);
  }
  payload.whole = status == Z_STREAM_END;
  inflateEnd(&z);
  std::fclose(file);
  payload.ended.store(true, std::memory_order_release);
}

uint32_t bigEndian(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Where the PNG starting at start ends (after its IEND chunk), waiting for
// the inflater as it walks the chunks; 0 when it is cut short.
size_t pngEnd(const Payload& payload, size_t start) {
  for (size_t at = start + 8;;) {
    if (!payload.reach(at + 8)) return 0;
    const uint8_t* chunk = payload.bytes.data + at;
    size_t next = at + 12 + bigEndian(chunk);
    if (std::memcmp(chunk + 4, "IEND", 4) == 0) return payload.reach(next) ? next : 0;
    at = next;
  }
}

void decodePng(const uint8_t* data, size_t size, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return;
  image.format = PNG_FORMAT_RGBA;
  picture.rgba = freshBlock(PNG_IMAGE_SIZE(image));
  if (!picture.rgba.data) return;
  picture.width = image.width;
  picture.height = image.height;
  png_image_finish_read(&image, nullptr, picture.rgba.data, 0, nullptr);
}

// Decoder which (0 or 1 of two) takes every other PNG of the payload, each
// as soon as the inflater has produced all of it.
void decodePictures(const Payload& payload, int which, std::vector<Picture>& pictures, std::mutex& lock) {
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  int seen = 0;
  for (size_t at = 0; payload.reach(at + 8); ++at) {
    const uint8_t* here = payload.bytes.data + at;
    if (*here != 0x89 || std::memcmp(here, signature, 8) != 0) continue;
    size_t end = pngEnd(payload, at);
    if (end == 0) return;
    if (seen++ % 2 == which) {
      Picture picture;
      decodePng(here, end - at, picture);
      std::lock_guard<std::mutex> hold(lock);
      pictures.push_back(picture);
    }
    at = end - 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: load_and_context SAVER INFLATED-BYTES\n", stderr);
    return 2;
  }
  // The inflated size is given by the timing script (from the packer's
  // summary), so that the one block is made once, as a player that kept it
  // in its trailer could.
  Payload payload;
  payload.bytes = freshBlock(size_t(std::strtoull(argv[2], nullptr, 10)));
  std::vector<Picture> pictures;
  std::mutex lock;
  std::thread inflater(inflatePackage, argv[1], std::ref(payload));
  std::thread first(decodePictures, std::cref(payload), 0, std::ref(pictures), std::ref(lock));
  std::thread second(decodePictures, std::cref(payload), 1, std::ref(pictures), std::ref(lock));
  FloorWindow floor;
  if (!openFloorWindow("load_and_context", floor)) return 1;
  inflater.join();
  first.join();
  second.join();
  if (!payload.whole) {
    std::fprintf(stderr, "load_and_context: %s holds no package\n", argv[1]);
    return 1;
  }
  std::vector<GLuint> names(pictures.size());
  glGenTextures(GLsizei(names.size()), names.data());
  for (size_t i = 0; i < pictures.size(); ++i) {
    glBindTexture(GL_TEXTURE_2D, names[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(pictures[i].width), GLsizei(pictures[i].height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, pictures[i].rgba.data);
  }
  std::fprintf(stderr, "load_and_context: %zu pictures\n", pictures.size());
  showClearedFrame(floor);
  return 0;
}
