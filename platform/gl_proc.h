// Where OpenGL extension entry points come from. The windowing library stays
// inside platform/, so the renderer asks here rather than calling it.
#pragma once

// The address of the named OpenGL function in the current context's driver,
// or null when the driver has none (or no video subsystem is running).
void* glProcAddress(const char* name);
