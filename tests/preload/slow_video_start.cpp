// Preloaded into the player by a test: SDL's video start takes a minute, as
// it can where libdbus waits to start a session bus. The test learns that the
// player is inside it from the file named by TESSALOOM_TEST_MARK.
#include <dlfcn.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int SDL_InitSubSystem(uint32_t flags) {
  if (const char* mark = std::getenv("TESSALOOM_TEST_MARK"))
    if (FILE* file = std::fopen(mark, "w")) std::fclose(file);
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  do {
    timespec rest{1, 0};
    nanosleep(&rest, nullptr);  // a signal cuts one second short, not the minute
    clock_gettime(CLOCK_MONOTONIC, &now);
  } while (now.tv_sec - start.tv_sec < 60);
  auto real = reinterpret_cast<int (*)(uint32_t)>(dlsym(RTLD_NEXT, "SDL_InitSubSystem"));
  return real ? real(flags) : -1;
}
