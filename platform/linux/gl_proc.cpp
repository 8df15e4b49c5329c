/*
 * Resolves OpenGL functions by name through SDL's loaded GL library.
 */
#include "platform/gl_proc.h"

#include <SDL.h>

void* glProcAddress(const char* name) {
  return SDL_GL_GetProcAddress(name);
}
