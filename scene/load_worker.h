// Helper threads for loadScene. The thread that inflates the package is the
// bottleneck of loading; two kinds of its work can move to another core
// without changing what a load produces:
// - decoding PNGs, whose bytes the loader reads by walking their chunks;
// - mapping the fresh pages of a large array while the inflater fills it from
//   the front (the kernel's zeroing of a fresh page costs about as much as
//   inflating into it).
#pragma once

#include "scene/texture.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// One thread running queued jobs in order.
class WorkQueue {
public:
  WorkQueue();
  ~WorkQueue();  // finishes the queued jobs
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  void post(std::function<void()> job);
  // Waits until every posted job has run; rethrows the first job's exception.
  void finish();

private:
  void run();

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> jobs;
  bool busy = false;
  bool stopping = false;
  std::exception_ptr failure;
  std::thread thread;
};

struct LoadWorker : PagePopulator {
  // Reads the texture's opaque flag and PNG bytes (as decodePng would
  // consume them) and counts the pixels they promise against what the
  // package may take. Null when there is nothing to decode: not a PNG, or
  // image data that cannot hold the pixels its header states.
  std::shared_ptr<Array<uint8_t>> readTexture(Texture& texture, PackageStream& stream);
  // Decodes them on the decoding thread.
  void decodeTexture(Texture& texture, std::shared_ptr<Array<uint8_t>> png);
  void populate(void* data, size_t size) override;
  // Waits for both threads; the textures are then decoded.
  void finish();

  WorkQueue decoding;
  WorkQueue mapping;
};

// Reads one PNG's bytes by walking its chunks up to and including IEND.
// Returns false, after 8 bytes, when they are not the PNG signature. A chunk
// length beyond PNG's range ends the walk right after that chunk's header,
// where a decoder reading the stream would have stopped too.
bool readPngChunks(PackageStream& stream, Array<uint8_t>& png);
