// A context with nothing on screen on Windows: a window that is never shown,
// with the saver's pixel format. Tests draw into its back buffer and read
// it back.
#include "platform/win32/windows_api.h"

#include "platform/headless_gl.h"

#include <GL/gl.h>

#include <stdexcept>

namespace {

constexpr const char* headlessClass = "TessaloomHeadless";

}  // namespace

HeadlessGl::HeadlessGl(int width, int height, uint32_t samples) : width(width), height(height) {
  WNDCLASSA windowClass{};
  windowClass.style = CS_OWNDC;
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = headlessClass;
  RegisterClassA(&windowClass);  // a class left from an earlier context is reused
  HWND hwnd = CreateWindowExA(0, headlessClass, "Tessaloom", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  if (!hwnd) throw std::runtime_error("cannot create a window for a headless OpenGL context");
  window = hwnd;
  uint32_t depth = 32;
  if (!CreateGlContext(fromHwnd(hwnd), &depth)) {
    std::string reason = lastError();
    DestroyWindow(hwnd);
    throw std::runtime_error("cannot create a headless OpenGL context: " + reason);
  }
  context = hwnd;  // the context belongs to the window's surface
  makeCurrent();
  createSampleBuffer(smoothing, width, height, samples);
  glViewport(0, 0, width, height);
}

HeadlessGl::~HeadlessGl() {
  HWND hwnd = static_cast<HWND>(window);
  makeCurrent();
  deleteSampleBuffer(smoothing);
  MakeGlCurrent(0);
  DeleteGlContext(fromHwnd(hwnd));
  DestroyWindow(hwnd);
}

void HeadlessGl::makeCurrent() { MakeGlCurrent(fromHwnd(static_cast<HWND>(window))); }
