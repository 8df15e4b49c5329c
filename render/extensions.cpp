/*
 * Turns the context's extension string into flags and entry points for the rest of the program.
 * The functions that take no string read the current context's and pass it to overloads that do
 * the deciding.
 */
#include "render/extensions.h"

#include "platform/gl_proc.h"

#include <cstring>

bool hasMultitexture = false;
bool hasTextureEnvAdd = false;
bool hasCompiledVertexArray = false;

namespace fetched {
PFNGLLOCKARRAYSEXTPROC glLockArraysEXT = nullptr;
PFNGLUNLOCKARRAYSEXTPROC glUnlockArraysEXT = nullptr;
}  // namespace fetched

static const char* contextExtensions() {
  return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
}

bool extensionListed(const char* extensions, const char* name) {
  // Null is tested first because strstr cannot take it, and glGetString returns null on failure.
  return extensions && std::strstr(extensions, name);
}

bool hasExtension(const char* name) {
  return extensionListed(contextExtensions(), name);
}

void initialiseExtensions() {
  initialiseExtensions(contextExtensions(), glProcAddress);
}

void initialiseExtensions(const char* extensions, void* (*procAddress)(const char* name)) {
  hasMultitexture = extensionListed(extensions, "GL_ARB_multitexture");
  hasTextureEnvAdd = extensionListed(extensions, "GL_ARB_texture_env_add");
  // Cleared first, so a repeated probe that lacks the extension turns it off. The pointers keep
  // their earlier values then, so callers must go by the flag.
  hasCompiledVertexArray = false;
  if (extensionListed(extensions, "GL_EXT_compiled_vertex_array")) {
    fetched::glLockArraysEXT = reinterpret_cast<PFNGLLOCKARRAYSEXTPROC>(procAddress("glLockArraysEXT"));
    fetched::glUnlockArraysEXT =
        reinterpret_cast<PFNGLUNLOCKARRAYSEXTPROC>(procAddress("glUnlockArraysEXT"));
    // Drawing calls through both whenever the flag is set, so a driver that
    // names the extension without giving its functions draws unlocked.
    hasCompiledVertexArray = fetched::glLockArraysEXT && fetched::glUnlockArraysEXT;
  }
}
