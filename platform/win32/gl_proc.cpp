// Extension entry points come from the window's context through WGL.
#include "platform/gl_proc.h"
#include "platform/platform.h"

void* glProcAddress(const char* name) { return GetGlProcAddress(name); }
