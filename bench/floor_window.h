// The window the first-frame floors open: 1280 x 720, double-buffered with a
// depth buffer, as the player's full-screen window on the headless driver.
#pragma once

#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>

struct FloorWindow {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
};

// False (with SDL's reason on standard error) when there is no window.
inline bool openFloorWindow(const char* program, FloorWindow& floor) {
  if (SDL_Init(SDL_INIT_VIDEO) == 0) {
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    floor.window = SDL_CreateWindow("floor", 0, 0, 1280, 720, SDL_WINDOW_OPENGL);
    floor.context = floor.window ? SDL_GL_CreateContext(floor.window) : nullptr;
  }
  if (!floor.context) std::fprintf(stderr, "%s: %s\n", program, SDL_GetError());
  return floor.context != nullptr;
}

// Clears and prints "frame" where the player writes its first
// "ScreenSaver::run()" line (the frame's work queued, the swap next), swaps,
// and closes the window.
inline void showClearedFrame(FloorWindow& floor) {
  glClearColor(0.1f, 0.1f, 0.2f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  std::puts("frame");
  std::fflush(stdout);
  glFinish();
  SDL_GL_SwapWindow(floor.window);
  SDL_GL_DeleteContext(floor.context);
  SDL_DestroyWindow(floor.window);
  SDL_Quit();
}
