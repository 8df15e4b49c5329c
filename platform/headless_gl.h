// A real OpenGL compatibility context with no display at all (SDL2's
// offscreen video driver over Mesa). Tests and the render tool draw into it
// and read the pixels back.
#pragma once

#include "platform/sample_buffer.h"

#include <cstdint>
#include <string>
#include <vector>

struct HeadlessGl {
  // Creates a width x height window and makes its context current. Throws
  // std::runtime_error with the reason when no context can be made. With
  // samples, drawing goes to a multisampled framebuffer object of up to that
  // many samples that readPixels resolves; where the driver has none it
  // draws as without (smoothing tells what it got).
  HeadlessGl(int width, int height, uint32_t samples = 0);
  ~HeadlessGl();
  HeadlessGl(const HeadlessGl&) = delete;
  HeadlessGl& operator=(const HeadlessGl&) = delete;

  // The frame as RGBA rows, top row first.
  std::vector<uint8_t> readPixels() const;
  void makeCurrent();

  int width;
  int height;
  void* window = nullptr;  // SDL_Window
  void* context = nullptr;  // SDL_GLContext
  SampleBuffer smoothing;  // framebuffer 0 when drawing goes to the back buffer
};
