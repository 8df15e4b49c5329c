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

void LoadWorker::loadTexture(Texture& texture, PackageStream& stream) {
  texture.opaque = readValue<uint8_t>(stream);
  {
    std::unique_lock lock(pendingMutex);
    pendingChanged.wait(lock, [&] { return pendingPngBytes <= pendingPngLimit; });
  }
  auto png = std::make_shared<Array<uint8_t>>();
  if (!readPngChunks(stream, *png)) return;  // not a PNG: the texture stays empty
  size_t size = png->size();
  {
    std::lock_guard lock(pendingMutex);
    pendingPngBytes += size;
  }
  decoding.post([this, &texture, png, size]() mutable {
    // The bytes count as pending until they are freed, however the job ends.
    struct Release {
      LoadWorker& worker;
      std::shared_ptr<Array<uint8_t>>& png;
      size_t size;
      ~Release() {
        png.reset();
        {
          std::lock_guard lock(worker.pendingMutex);
          worker.pendingPngBytes -= size;
        }
        worker.pendingChanged.notify_all();
      }
    } release{*this, png, size};
    MemoryStream bytes(png->data(), png->size());
    try {
      texture.decodePng(bytes);
    } catch (const PackageError&) {
      // libpng wanted more than the chunks hold: a failed decode, as when
      // libpng stops inside a damaged PNG.
    }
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
