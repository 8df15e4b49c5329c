// The floor of the player's start: a bare SDL program that opens a 1280 x 720
// OpenGL window, clears it and swaps one frame, at the player's idle
// priority. It prints "frame" at the point where the player writes its first
// "ScreenSaver::run()" line (the frame's work is queued, the swap comes
// next), so bench/first_frame.py times both programs alike.
#include <GL/gl.h>
#include <SDL.h>
#include <sched.h>

#include <cstdio>

int main() {
  sched_param idle{};
  sched_setscheduler(0, SCHED_IDLE, &idle);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "bare_context: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_Window* window = SDL_CreateWindow("floor", 0, 0, 1280, 720, SDL_WINDOW_OPENGL);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!context) {
    std::fprintf(stderr, "bare_context: %s\n", SDL_GetError());
    return 1;
  }
  glClearColor(0.1f, 0.1f, 0.2f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  std::puts("frame");
  std::fflush(stdout);
  glFinish();
  SDL_GL_SwapWindow(window);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
