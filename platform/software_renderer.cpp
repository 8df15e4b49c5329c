// Which OpenGL renderers draw on the processor, by the names they give.
#include "platform/platform.h"

#include <algorithm>
#include <cctype>
#include <string>

bool softwareRenderer(const char* renderer) {
  if (!renderer) return false;
  std::string name(renderer);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  // Mesa's three (swrast names itself "Software Rasterizer"), and the one
  // that Windows has when no driver offers OpenGL.
  for (const char* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "gdi generic"})
    if (name.find(software) != std::string::npos) return true;
  return false;
}
