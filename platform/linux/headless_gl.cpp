/*
 * Creates an OpenGL context behind a hidden window. The constructor starts SDL video, sets the
 * attributes before the window that depends on them, and leaves the context current with the
 * sample buffer and viewport set up. The destructor goes in reverse, so GL objects are deleted
 * while their context still exists.
 */
#include "platform/headless_gl.h"

#include <GL/gl.h>
#include <SDL.h>

#include <stdexcept>

HeadlessGl::HeadlessGl(int width, int height, uint32_t samples) : width(width), height(height) {
  // Headless means headless even when a display is around: the offscreen
  // driver renders through EGL pbuffers and needs no X server.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    throw std::runtime_error(std::string("cannot start SDL's offscreen video: ") + SDL_GetError());
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // Depth bits are fixed when the window is made, so each try needs a new one: if 32 fails and 24
  // yields a context, 16 is not tried.
  for (int depth : {32, 24, 16}) {
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
    window = SDL_CreateWindow("Tessaloom", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) continue;
    context = SDL_GL_CreateContext(static_cast<SDL_Window*>(window));
    if (context) break;
    SDL_DestroyWindow(static_cast<SDL_Window*>(window));
    window = nullptr;
  }
  if (!context) {
    // Copied before SDL video shuts down, which can replace the message.
    std::string reason = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw std::runtime_error("cannot create a headless OpenGL context: " + reason);
  }
  makeCurrent();
  createSampleBuffer(smoothing, width, height, samples);
  glViewport(0, 0, width, height);
}

HeadlessGl::~HeadlessGl() {
  // GL deletes act on the current context, which may be another one by now.
  makeCurrent();
  deleteSampleBuffer(smoothing);
  SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window), nullptr);
  SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
  SDL_DestroyWindow(static_cast<SDL_Window*>(window));
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void HeadlessGl::makeCurrent() {
  SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window), static_cast<SDL_GLContext>(context));
}
