/*
 * Finds a multisampled pixel format through WGL, which takes an OpenGL context to reach. The first
 * request for a sampled format or for the renderer's name runs a probe: a hidden window gets a
 * plain format and a context, from which the renderer's name and the format-choosing entry point
 * are read before everything is torn down. Both results stay in file-level variables for later
 * calls. A caller that gets 0 for a sampled format can fall back on the plain descriptor, which
 * the probe itself uses.
 */
#include "platform/win32/pixel_format.h"

#include <GL/gl.h>
#include <GL/wglext.h>

#include <cstring>

namespace {

// Null until the probe has run, and still null after it when no context could be made or the
// driver lacks either extension.
PFNWGLCHOOSEPIXELFORMATARBPROC choosePixelFormatArb = nullptr;
std::string renderer;

// WGL hands out every entry point as one generic type.
template <typename T>
T wglEntryPoint(const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(wglGetProcAddress(name)));
}

// Matches whole names only, as one extension's name may begin another's. Looking for the 20
// characters of WGL_ARB_pixel_format in "WGL_ARB_pixel_format_float WGL_ARB_pixel_format", the
// first hit is followed by '_' and skipped; the second stands between a space and the end, so it
// counts. A null list gives false.
bool namesExtension(const char* extensions, const char* name) {
  size_t length = std::strlen(name);
  for (const char* at = extensions; extensions && (at = std::strstr(at, name)) != nullptr; at += length)
    if ((at == extensions || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
  return false;
}

// Asks a temporary context on a hidden window for the entry point, once per
// process: a window's pixel format can be set only once, so the saver's own
// window cannot serve. Whatever context was current stays current.
PFNWGLCHOOSEPIXELFORMATARBPROC lookUpChoosePixelFormat() {
  static bool looked = false;
  if (looked) return choosePixelFormatArb;
  // Set before the work starts, so a probe that fails is not repeated: later calls get the null
  // pointer at once.
  looked = true;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass{};
  windowClass.style = CS_OWNDC;
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = "TessaloomFormatProbe";
  RegisterClassA(&windowClass);
  HWND hwnd = CreateWindowExA(0, windowClass.lpszClassName, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, instance,
                              nullptr);
  if (!hwnd) return nullptr;
  HDC dc = GetDC(hwnd);
  PIXELFORMATDESCRIPTOR format = plainPixelFormat();
  int chosen = ChoosePixelFormat(dc, &format);
  HGLRC context = chosen && SetPixelFormat(dc, chosen, &format) ? wglCreateContext(dc) : nullptr;
  if (context) {
    HDC previousDc = wglGetCurrentDC();
    HGLRC previousContext = wglGetCurrentContext();
    wglMakeCurrent(dc, context);
    // Copied into a string here, while the context that supplied the text still exists.
    if (const GLubyte* name = glGetString(GL_RENDERER)) renderer = reinterpret_cast<const char*>(name);
    auto extensionsArb = wglEntryPoint<PFNWGLGETEXTENSIONSSTRINGARBPROC>("wglGetExtensionsStringARB");
    const char* extensions = extensionsArb ? extensionsArb(dc) : nullptr;
    if (namesExtension(extensions, "WGL_ARB_pixel_format") && namesExtension(extensions, "WGL_ARB_multisample"))
      choosePixelFormatArb = wglEntryPoint<PFNWGLCHOOSEPIXELFORMATARBPROC>("wglChoosePixelFormatARB");
    // With no earlier context both handles are null, and this call just releases the temporary one
    // before it is deleted.
    wglMakeCurrent(previousDc, previousContext);
    wglDeleteContext(context);
  }
  ReleaseDC(hwnd, dc);
  ::DestroyWindow(hwnd);
  // A class cannot be unregistered while a window of it exists, so this follows DestroyWindow.
  UnregisterClassA(windowClass.lpszClassName, instance);
  return choosePixelFormatArb;
}

}  // namespace

std::string probedRenderer() {
  lookUpChoosePixelFormat();
  return renderer;
}

PIXELFORMATDESCRIPTOR plainPixelFormat() {
  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 24;
  return format;
}

int chooseSampledPixelFormat(HDC dc, uint32_t depthBits, uint32_t samples) {
  // Returns before the probe, so asking for no samples creates no hidden window.
  if (samples == 0) return 0;
  PFNWGLCHOOSEPIXELFORMATARBPROC choose = lookUpChoosePixelFormat();
  if (!choose) return 0;
  const int attributes[] = {WGL_DRAW_TO_WINDOW_ARB,
                            GL_TRUE,
                            WGL_SUPPORT_OPENGL_ARB,
                            GL_TRUE,
                            WGL_DOUBLE_BUFFER_ARB,
                            GL_TRUE,
                            WGL_PIXEL_TYPE_ARB,
                            WGL_TYPE_RGBA_ARB,
                            WGL_COLOR_BITS_ARB,
                            24,
                            WGL_DEPTH_BITS_ARB,
                            int(depthBits),
                            WGL_SAMPLE_BUFFERS_ARB,
                            1,
                            WGL_SAMPLES_ARB,
                            int(samples),
                            0};
  int format = 0;
  UINT count = 0;
  // The call can succeed and still find nothing, so the count is tested too; format is meaningful
  // only when count is 1.
  if (!choose(dc, attributes, nullptr, 1, &format, &count) || count == 0) return 0;
  return format;
}
