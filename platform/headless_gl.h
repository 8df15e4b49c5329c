// A real OpenGL compatibility context with no display at all (SDL2's
// offscreen video driver over Mesa). Tests and the render tool draw into it
// and read the pixels back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HeadlessGl {
  // Creates a width x height window and makes its context current. Throws
  // std::runtime_error with SDL's reason when no context can be made.
  HeadlessGl(int width, int height);
  ~HeadlessGl();
  HeadlessGl(const HeadlessGl&) = delete;
  HeadlessGl& operator=(const HeadlessGl&) = delete;

  // The back buffer as RGBA rows, top row first.
  std::vector<uint8_t> readPixels() const;
  void makeCurrent();

  int width;
  int height;
  void* window = nullptr;  // SDL_Window
  void* context = nullptr;  // SDL_GLContext
};
