/*
 * Runs loadSceneBeside on its own thread and reports back through two flags and a stored
 * exception, which the mutex guards until the join.
 */
#include "scene/loading_thread.h"

#include "scene/scene.h"

LoadingThread::LoadingThread(PackageStream& stream) {
  thread = std::thread([this, &stream] {
    std::exception_ptr caught;
    try {
      loadSceneBeside(stream, [this] {
        {
          std::lock_guard lock(mutex);
          texturesDecoded = true;
        }
        changed.notify_all();
      });
    } catch (...) {
      caught = std::current_exception();
    }
    {
      std::lock_guard lock(mutex);
      failure = caught;
      ended = true;
    }
    changed.notify_all();
  });
}

LoadingThread::~LoadingThread() {
  if (thread.joinable()) thread.join();
}

bool LoadingThread::waitForTextures() {
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return texturesDecoded || ended; });
  // Still true when the load fails after decoding; that failure surfaces only in finish.
  return texturesDecoded;
}

void LoadingThread::finish() {
  if (thread.joinable()) thread.join();
  // Needs no lock, since the join orders the loader's writes before this read.
  if (!failure) return;
  clearScene();
  std::rethrow_exception(std::exchange(failure, nullptr));
}
