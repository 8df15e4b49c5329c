#include "scene/load_worker.h"

#include "platform/platform.h"
#include "scene/track.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Mapping runs in slices, front to back, so that it stays ahead of the
// inflater that fills the same array from its front.
constexpr size_t mappingSlice = 256 * 1024;

uint32_t bigEndian(const uint8_t* bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// Texture::decodePng's limit on a side.
constexpr uint64_t maximumPngSide = 16384;

// What a PNG's header promises, read from its chunks before anything is
// decoded.
struct PngPromise {
  uint32_t width = 0;  // 0 without a header, which libpng refuses before allocating
  uint32_t height = 0;
  uint64_t decodedBytes = 0;  // the pixels once decoded, at most
  bool feasible = true;       // its image data can inflate to the stored pixels
};

PngPromise promiseOf(const Array<uint8_t>& png) {
  PngPromise promise;
  // The first chunk must be IHDR; without it libpng refuses before allocating.
  if (png.size() < 8 + 8 + 13 || std::memcmp(png.data() + 12, "IHDR", 4) != 0) return promise;
  const uint8_t* header = png.data() + 16;
  promise.width = bigEndian(header);
  promise.height = bigEndian(header + 4);
  uint64_t width = promise.width, height = promise.height;
  // libpng refuses sides past its limit before allocating anything.
  if (width > maximumPngSide || height > maximumPngSide) return promise;
  uint32_t depth = header[8], colourType = header[9];
  // Grey may gain an alpha channel from tRNS; every other type decodes to at
  // most four bytes a pixel (16-bit samples are stripped to 8).
  promise.decodedBytes = width * height * (colourType == 0 ? 2 : 4);
  static const uint32_t channels[7] = {1, 0, 3, 1, 2, 0, 4};
  uint64_t storedRow = (width * (colourType < 7 ? channels[colourType] : 4) * depth + 7) / 8 + 1;
  uint64_t imageData = 0;
  for (size_t at = 8; at + 8 <= png.size();) {
    uint32_t length = bigEndian(png.data() + at);
    if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0) imageData += length;
    at += uint64_t(length) + 12;
  }
  // Deflate expands at most 1032:1; interlacing adds a filter byte per row
  // of each of its seven passes, covered by the slack.
  promise.feasible = height * storedRow <= imageData * 1032 + height * 8 + 4096;
  return promise;
}

}  // namespace

WorkQueue::WorkQueue() : thread(&WorkQueue::run, this) {}

WorkQueue::~WorkQueue() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  changed.notify_all();
  thread.join();
}

void WorkQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex);
    jobs.push_back(std::move(job));
  }
  changed.notify_all();
}

void WorkQueue::finish() {
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return jobs.empty() && !busy; });
  if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
}

void WorkQueue::run() {
  std::unique_lock lock(mutex);
  for (;;) {
    changed.wait(lock, [&] { return stopping || !jobs.empty(); });
    if (jobs.empty()) return;
    std::function<void()> job = std::move(jobs.front());
    jobs.pop_front();
    busy = true;
    lock.unlock();
    try {
      job();
    } catch (...) {
      std::lock_guard relock(mutex);
      if (!failure) failure = std::current_exception();
    }
    job = nullptr;  // frees what the job held before waiting again
    lock.lock();
    busy = false;
    changed.notify_all();
  }
}

bool readPngChunks(PackageStream& stream, Array<uint8_t>& png) {
  png.resize(8);
  stream.read(png.data(), 8);
  if (png_sig_cmp(png.data(), 0, 8) != 0) return false;
  for (;;) {
    size_t header = png.size();
    png.resize(header + 8);
    stream.read(png.data() + header, 8);
    const uint8_t* field = png.data() + header;
    uint32_t length = uint32_t(field[0]) << 24 | uint32_t(field[1]) << 16 | uint32_t(field[2]) << 8 | field[3];
    if (length > PNG_UINT_31_MAX) return true;
    checkCount(stream, uint64_t(length) + 4, 1, "PNG chunk");
    bool last = memcmp(field + 4, "IEND", 4) == 0;
    png.resize(header + 8 + length + 4);
    stream.read(png.data() + header + 8, length + 4);
    if (last) return true;
  }
}

std::shared_ptr<Array<uint8_t>> LoadWorker::readTexture(Texture& texture, PackageStream& stream) {
  texture.opaque = readValue<uint8_t>(stream);
  auto png = std::make_shared<Array<uint8_t>>();
  if (!readPngChunks(stream, *png)) return nullptr;  // not a PNG: the texture stays empty
  PngPromise promise = promiseOf(*png);
  if (!promise.feasible) return nullptr;
  takePackageMemory(stream, promise.decodedBytes,
                    std::to_string(promise.width) + "x" + std::to_string(promise.height) + " pixels");
  return png;
}

void LoadWorker::decodeTexture(Texture& texture, std::shared_ptr<Array<uint8_t>> png) {
  decoding.post([&texture, png = std::move(png)]() mutable {
    MemoryStream bytes(png->data(), png->size());
    try {
      texture.decodePng(bytes);
    } catch (const PackageError&) {
      // libpng wanted more than the chunks hold: a failed decode, as when
      // libpng stops inside a damaged PNG.
    }
    png.reset();  // freed as soon as it is decoded
  });
}

void LoadWorker::populate(void* data, size_t size) {
  auto* bytes = static_cast<uint8_t*>(data);
  mapping.post([bytes, size] {
    for (size_t at = 0; at < size; at += mappingSlice)
      populatePages(bytes + at, std::min(mappingSlice, size - at));
  });
}

void LoadWorker::finish() {
  mapping.finish();
  decoding.finish();
}
