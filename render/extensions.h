// The OpenGL extensions the player looks for. Probed once per rendering
// context, right after it is made current; the results are process-wide and
// stay as they are when the context goes away.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

extern bool hasMultitexture;  // GL_ARB_multitexture is listed
extern bool hasTextureEnvAdd;  // GL_ARB_texture_env_add is listed
// GL_EXT_compiled_vertex_array is listed and both of its entry points were
// found; mesh drawing calls them whenever this is set.
extern bool hasCompiledVertexArray;

// libGL exports functions of these very names: as global variables they would
// take over those symbols for the whole process, so they live in a namespace.
namespace fetched {
extern PFNGLLOCKARRAYSEXTPROC glLockArraysEXT;
extern PFNGLUNLOCKARRAYSEXTPROC glUnlockArraysEXT;
}  // namespace fetched

// True when name occurs anywhere in the current context's extension string,
// a plain substring search: a longer name that begins with it counts too.
bool hasExtension(const char* name);

// Fills the flags and entry points above. Needs a current context.
void initialiseExtensions();

// The same from a given extension string (null reads as empty) and a given
// way to fetch entry points, so that drivers this machine lacks can be tried.
bool extensionListed(const char* extensions, const char* name);
void initialiseExtensions(const char* extensions, void* (*procAddress)(const char* name));
