// Loading the Scene on a thread of its own. The load needs no OpenGL, so
// start-up can open its window and context meanwhile, and upload the
// textures as soon as they are decoded while the later sections still load.
#pragma once

#include "scene/package_stream.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

class LoadingThread {
public:
  // Starts loadScene from the stream, which the thread then uses alone until
  // finish.
  explicit LoadingThread(PackageStream& stream);
  ~LoadingThread();  // waits for the load
  LoadingThread(const LoadingThread&) = delete;
  LoadingThread& operator=(const LoadingThread&) = delete;

  // Waits until every texture is decoded (true: their pixels no longer
  // change) or until the load has ended without getting there (false).
  bool waitForTextures();
  // Waits for the load. A failure is rethrown after the Scene is cleared on
  // the calling thread, which may own OpenGL textures of it by then.
  void finish();

private:
  std::mutex mutex;
  std::condition_variable changed;
  bool texturesDecoded = false;
  bool ended = false;
  std::exception_ptr failure;
  std::thread thread;
};
