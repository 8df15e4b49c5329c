// The platform layer on a real X server (Xvfb, started here): drawing into a
// window that another process owns, with and without depth bits in its
// visual, following its resizes and its end, refusing an id that names no
// window, and a full-screen window hearing real input.
#include "platform/platform.h"
#include "tests/support/ci.h"
#include "tests/support/test_frame.h"
#include "tests/support/xvfb_server.h"

// Before Xlib, whose macros (None, Bool) would clash with GoogleTest's names.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// One Xvfb for the whole program; this process then draws on it through X11.
class XvfbEnvironment : public testing::Environment {
public:
  void SetUp() override {
    server = std::make_unique<XvfbServer>();
    if (server->display.empty()) return;
    display = server->display;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    unsetenv("XSCREENSAVER_WINDOW");
  }
  void TearDown() override { server.reset(); }

  std::unique_ptr<XvfbServer> server;
  std::string display;
};
XvfbEnvironment* xvfb = static_cast<XvfbEnvironment*>(testing::AddGlobalTestEnvironment(new XvfbEnvironment));

enum class Visual { Default, NoDepth };

// A window owned by another process: a child of this one that opens its own
// connection, shows a 320 x 240 window and waits to be killed.
struct OtherProcessWindow {
  explicit OtherProcessWindow(Visual kind) {
    int channel[2];
    if (pipe(channel) != 0) return;
    owner = fork();
    if (owner == 0) {
      close(channel[0]);
      unsigned long id = create(kind);
      if (write(channel[1], &id, sizeof id) != sizeof id) _exit(1);
      for (;;) pause();
    }
    close(channel[1]);
    if (owner > 0 && read(channel[0], &id, sizeof id) != sizeof id) id = 0;
    close(channel[0]);
  }
  ~OtherProcessWindow() { end(); }
  void end() {
    if (owner <= 0) return;
    kill(owner, SIGKILL);  // the server destroys its windows
    waitpid(owner, nullptr, 0);
    owner = 0;
  }

  static unsigned long create(Visual kind) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) _exit(1);
    int screen = DefaultScreen(display);
    XVisualInfo wanted{};
    wanted.screen = screen;
    wanted.c_class = TrueColor;
    wanted.depth = 24;
    int count = 0;
    XVisualInfo* visuals = XGetVisualInfo(display, VisualScreenMask | VisualClassMask | VisualDepthMask, &wanted, &count);
    ::Visual* visual = DefaultVisual(display, screen);
    for (int i = 0; kind == Visual::NoDepth && i < count; ++i) {
      int gl = 0, depth = 1, doubled = 0;
      glXGetConfig(display, &visuals[i], GLX_USE_GL, &gl);
      glXGetConfig(display, &visuals[i], GLX_DEPTH_SIZE, &depth);
      glXGetConfig(display, &visuals[i], GLX_DOUBLEBUFFER, &doubled);
      if (gl && depth == 0 && doubled) {
        visual = visuals[i].visual;
        break;
      }
    }
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(display, RootWindow(display, screen), visual, AllocNone);
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    ::Window window = XCreateWindow(display, RootWindow(display, screen), 200, 100, 320, 240, 0, 24, InputOutput,
                                    visual, CWColormap | CWBackPixel | CWBorderPixel, &attributes);
    XMapWindow(display, window);
    XSync(display, False);
    return window;
  }

  pid_t owner = 0;
  unsigned long id = 0;
};

std::vector<Msg> seen;

LResult recordingProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  seen.push_back(Msg{window, message, wParam, lParam});
  return DefWindowProc(window, message, wParam, lParam);
}

// Dispatches messages until `done` holds, waiting 10 ms between looks; a
// bound on the number of looks, not a time, ends a test that never gets there.
bool pumpUntil(const std::function<bool()>& done) {
  for (int look = 0; look < 1000; ++look) {
    Msg msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(msg);
    if (done()) return true;
    Sleep(10);
  }
  return false;
}

bool sawMessage(WindowHandle window, uint32_t message, LParam lParam) {
  for (const Msg& msg : seen)
    if (msg.window == window && msg.message == message && msg.lParam == lParam) return true;
  return false;
}

// The colour that the X server shows at x, y of a window, as 0xRRGGBB.
unsigned long pixelAt(unsigned long window, int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  XImage* image = XGetImage(display, ::Window(window), x, y, 1, 1, AllPlanes, ZPixmap);
  unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xFFFFFF : 0xDEADBEEF;
  if (image) XDestroyImage(image);
  XCloseDisplay(display);
  return pixel;
}

// Pixels of the window between black and white, as the server shows it.
int greysIn(unsigned long window, int width, int height) {
  Display* display = XOpenDisplay(nullptr);
  XImage* image = XGetImage(display, ::Window(window), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  int greys = 0;
  for (int y = 0; image && y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned long red = (XGetPixel(image, x, y) >> 16) & 0xFF;
      greys += red > 8 && red < 247;
    }
  if (image) XDestroyImage(image);
  XCloseDisplay(display);
  return greys;
}

class ForeignWindowTest : public testing::Test {
protected:
  void SetUp() override {
    if (xvfb->display.empty()) SKIP_OR_FAIL_IN_CI("Xvfb could not be started");
    RegisterClass(WindowClass{CS_OWNDC, recordingProc, "Tessaloom"});
    seen.clear();
  }
  void TearDown() override {
    for (WindowHandle window : windowHandlesMade)
      if (IsWindow(window)) DestroyWindow(window);
    UnregisterClass("Tessaloom");
  }
  WindowHandle make(uint32_t style, WindowHandle parent) {
    WindowHandle window = CreateWindowEx(0, "Tessaloom", "Tessaloom", style, 0, 0, 320, 240, parent, nullptr);
    if (window) windowHandlesMade.push_back(window);
    return window;
  }

  std::vector<WindowHandle> windowHandlesMade;
};

// Its visual is not ours to choose: asked for samples, the saver draws
// through a multisampled framebuffer object resolved at the swap, with the
// same depth and the same picture, only with grey along the edges.
TEST_F(ForeignWindowTest, DrawsWithDepthIntoAWindowOfAnotherProcess) {
  for (auto [kind, asked] : {std::pair{Visual::Default, 0u}, std::pair{Visual::NoDepth, 0u},
                             std::pair{Visual::Default, 4u}, std::pair{Visual::NoDepth, 4u}}) {
    SCOPED_TRACE(std::string(kind == Visual::Default ? "default visual" : "visual without depth bits") + ", " +
                 std::to_string(asked) + " samples");
    OtherProcessWindow other(kind);
    ASSERT_NE(other.id, 0u);
    Rect rect;
    ASSERT_TRUE(GetClientRect(WindowHandle(other.id), &rect));
    EXPECT_EQ(rect.right, 320);
    EXPECT_EQ(rect.bottom, 240);

    WindowHandle window = make(WS_CHILD | WS_VISIBLE, WindowHandle(other.id));
    ASSERT_NE(window, 0u) << lastError();
    EXPECT_TRUE(sawMessage(window, WM_SIZE, MAKELPARAM(320, 240)));
    uint32_t depth = 32, samples = asked;
    ASSERT_TRUE(CreateGlContext(window, &depth, &samples)) << lastError();
    EXPECT_GE(depth, 16u);
    EXPECT_EQ(samples, asked);  // the test's visuals have none; llvmpipe offers 4
    drawTestFrame(320, 240);
    SwapBuffers(window);
    EXPECT_EQ(pixelAt(other.id, 160, 40), 0x00FF00u);
    EXPECT_EQ(pixelAt(other.id, 160, 200), 0xFF0000u);
    drawSlantedTriangle(320, 240);
    SwapBuffers(window);
    if (asked)
      EXPECT_GT(greysIn(other.id, 320, 240), 100);
    else
      EXPECT_EQ(greysIn(other.id, 320, 240), 0);
    DeleteGlContext(window);
    DestroyWindow(window);
  }
}

TEST_F(ForeignWindowTest, FollowsResizesAndClosesWhenTheWindowGoes) {
  OtherProcessWindow other(Visual::NoDepth);
  WindowHandle window = make(WS_CHILD | WS_VISIBLE, WindowHandle(other.id));
  ASSERT_NE(window, 0u) << lastError();
  uint32_t depth = 24;
  ASSERT_TRUE(CreateGlContext(window, &depth)) << lastError();

  std::string resize = "xdotool windowsize " + std::to_string(other.id) + " 400 300";
  ASSERT_EQ(std::system(resize.c_str()), 0);
  ASSERT_TRUE(pumpUntil([&] { return sawMessage(window, WM_SIZE, MAKELPARAM(400, 300)); }));
  // The framebuffer followed: the whole new area is drawn. (The software
  // driver may learn the window's new size only at the swap, so the very
  // first frame after a resize may still fill only the old area.)
  EXPECT_TRUE(pumpUntil([&] {
    drawTestFrame(400, 300);
    SwapBuffers(window);
    return pixelAt(other.id, 390, 290) == 0xFF0000u && pixelAt(other.id, 390, 10) == 0x00FF00u;
  }));

  other.end();
  ASSERT_TRUE(pumpUntil([&] { return !IsWindow(window); }));
  EXPECT_TRUE(sawMessage(window, WM_CLOSE, 0));
  EXPECT_TRUE(sawMessage(window, WM_DESTROY, 0));
}

TEST_F(ForeignWindowTest, AnIdThatNamesNoWindowIsRefusedAndNothingBreaks) {
  const WindowHandle nothing = 0x1FFFFF0;
  Rect rect;
  EXPECT_FALSE(GetClientRect(nothing, &rect));
  EXPECT_FALSE(IsWindow(nothing));
  EXPECT_EQ(make(WS_CHILD | WS_VISIBLE, nothing), 0u);
  EXPECT_NE(std::string(lastError()).find("does not exist"), std::string::npos) << lastError();

  OtherProcessWindow other(Visual::Default);
  WindowHandle window = make(WS_CHILD | WS_VISIBLE, WindowHandle(other.id));
  ASSERT_NE(window, 0u) << lastError();
  uint32_t depth = 24;
  EXPECT_TRUE(CreateGlContext(window, &depth)) << lastError();
}

TEST_F(ForeignWindowTest, TheDaemonsWindowIsTheDesktop) {
  OtherProcessWindow other(Visual::Default);
  char named[32];
  std::snprintf(named, sizeof named, "0x%lx", other.id);
  setenv("XSCREENSAVER_WINDOW", named, 1);
  WindowHandle desktop = GetDesktopWindow();
  unsetenv("XSCREENSAVER_WINDOW");
  ASSERT_EQ(desktop, WindowHandle(other.id));
  WindowHandle window = make(WS_POPUP | WS_VISIBLE, desktop);
  ASSERT_NE(window, 0u) << lastError();
  EXPECT_TRUE(sawMessage(window, WM_SIZE, MAKELPARAM(320, 240)));
}

TEST_F(ForeignWindowTest, AFullScreenWindowCoversTheDisplayAndHearsRealInput) {
  DevMode mode;
  ASSERT_TRUE(EnumDisplaySettings(0, &mode));
  EXPECT_EQ(mode.width, 1280u);
  EXPECT_EQ(mode.height, 1024u);
  EXPECT_EQ(mode.bitsPerPixel, 32u);

  WindowHandle window = make(WS_POPUP | WS_VISIBLE, DESKTOP_WINDOW);
  ASSERT_NE(window, 0u) << lastError();
  EXPECT_TRUE(sawMessage(window, WM_SIZE, MAKELPARAM(1280, 1024)));
  uint32_t depth = 32;
  ASSERT_TRUE(CreateGlContext(window, &depth)) << lastError();
  ASSERT_TRUE(pumpUntil([&] {
    drawTestFrame(1280, 1024);
    SwapBuffers(window);
    Display* display = XOpenDisplay(nullptr);
    unsigned long root = DefaultRootWindow(display);
    XCloseDisplay(display);
    return pixelAt(root, 640, 100) == 0x00FF00u && pixelAt(root, 640, 1000) == 0xFF0000u;
  }));

  seen.clear();
  ASSERT_EQ(std::system("xdotool mousemove 100 120 click 1 key a"), 0);
  ASSERT_TRUE(pumpUntil([&] {
    return sawMessage(window, WM_MOUSEMOVE, MAKELPARAM(100, 120)) && sawMessage(window, WM_LBUTTONDOWN, MAKELPARAM(100, 120)) &&
           std::any_of(seen.begin(), seen.end(), [&](const Msg& m) { return m.message == WM_KEYDOWN; });
  }));
  DeleteGlContext(window);
}

}  // namespace
