// The platform layer without a display: the message queue, timers, paint,
// window destruction, input mapping, display modes, the offscreen target
// and the process services. Runs under SDL's offscreen video driver.
#include "platform/platform.h"
#include "tests/support/test_frame.h"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every message a window procedure saw, with the nesting depth of its call.
struct Seen {
  WindowHandle window;
  uint32_t message;
  WParam wParam;
  LParam lParam;
  int depth;
};
std::vector<Seen> seen;
int depth = 0;
// What the recording procedure does besides recording.
WindowHandle createOnParentNotify = 0;  // parent for a window made inside WM_PARENTNOTIFY
WindowHandle createdInNotify = 0;

LResult recordingProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  seen.push_back({window, message, wParam, lParam, depth});
  ++depth;
  LResult result = 0;
  if (message == WM_USER + 1) {
    // Sends to its own window from inside a message: must run at once.
    SendMessage(window, WM_USER + 2, 0, 0);
  } else if (message == WM_PARENTNOTIFY && createOnParentNotify) {
    createdInNotify = CreateWindowEx(0, "Recorder", "", WS_POPUP, 0, 0, 10, 10, 0, nullptr);
  } else {
    result = DefWindowProc(window, message, wParam, lParam);
  }
  --depth;
  return result;
}

// A window with a procedure and no surface, and one with an SDL surface.
class PlatformTest : public testing::Test {
protected:
  void SetUp() override {
    RegisterClass(WindowClass{CS_NOSURFACE, recordingProc, "Recorder"});
    RegisterClass(WindowClass{CS_OWNDC, recordingProc, "Surface"});
    seen.clear();
    createOnParentNotify = createdInNotify = 0;
    drain();
    useRealClock();
  }
  void TearDown() override {
    for (WindowHandle window : made) DestroyWindow(window);
    if (createdInNotify) DestroyWindow(createdInNotify);
    drain();
    UnregisterClass("Recorder");
    UnregisterClass("Surface");
    useRealClock();
  }
  WindowHandle make(const char* className = "Recorder", uint32_t style = WS_POPUP, WindowHandle parent = 0,
                    int32_t width = 64, int32_t height = 32) {
    WindowHandle window = CreateWindowEx(0, className, "Tessaloom", style, 0, 0, width, height, parent, nullptr);
    if (window) made.push_back(window);
    return window;
  }
  // Takes every message there is, paint and timers included, without
  // dispatching; returns what was taken.
  static std::vector<Msg> drain() {
    std::vector<Msg> taken;
    Msg msg;
    for (int i = 0; i < 1000 && PeekMessage(&msg, 0, 0, 0, PM_REMOVE); ++i) {
      if (msg.message == WM_PAINT) BeginPaint(msg.window);
      taken.push_back(msg);
    }
    return taken;
  }
  // The messages of one kind that `window` gets from the queue now.
  static std::vector<Msg> taken(WindowHandle window, uint32_t message) {
    std::vector<Msg> found;
    for (const Msg& msg : drain())
      if (msg.window == window && msg.message == message) found.push_back(msg);
    return found;
  }

  std::vector<WindowHandle> made;
};

TEST_F(PlatformTest, PostedMessagesComeInOrderAndSendingIsReentrant) {
  WindowHandle a = make();
  WindowHandle b = make();
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  seen.clear();
  PostMessage(a, WM_USER + 5, 1, 0);
  PostMessage(b, WM_USER + 5, 2, 0);
  PostMessage(a, WM_USER + 1, 3, 0);
  Msg msg;
  std::vector<WParam> order;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    order.push_back(msg.wParam);
    DispatchMessage(msg);
  }
  EXPECT_EQ(order, (std::vector<WParam>{1, 2, 3}));
  // WM_USER + 1 sent WM_USER + 2 to its own window: handled inside, nested.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2].message, WM_USER + 1u);
  EXPECT_EQ(seen[3].message, WM_USER + 2u);
  EXPECT_EQ(seen[3].depth, 1);

  // A window filter and PM_NOREMOVE leave the rest where it is.
  PostMessage(a, WM_USER, 7, 0);
  PostMessage(b, WM_USER, 8, 0);
  ASSERT_TRUE(PeekMessage(&msg, b, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 8u);
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 8u);
}

TEST_F(PlatformTest, QuitComesAfterPostedMessagesWithItsCode) {
  WindowHandle window = make();
  PostQuitMessage(3);
  PostMessage(window, WM_USER, 0, 0);
  Msg msg;
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 0u);
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_QUIT + 0u);
  // The pump for a foreign main loop leaves WM_QUIT for its owner.
  EXPECT_EQ(pumpMessages(), 0);
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT + 0u);
  EXPECT_EQ(msg.window, 0u);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
}

TEST_F(PlatformTest, TimersHaveATenMillisecondFloorAndNeverBurst) {
  WindowHandle window = make();
  // Near the wrap of the 32-bit millisecond count, which the timer crosses.
  setClock(0xFFFFFFF8u);
  ASSERT_EQ(SetTimer(window, 101, 1), 101u);
  Msg msg;
  advanceClock(9);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  advanceClock(1);
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER + 0u);
  EXPECT_EQ(msg.window, window);
  EXPECT_EQ(msg.wParam, 101u);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));

  // A loop that comes back 95 ms late gets one message, then a full period.
  advanceClock(95);
  EXPECT_EQ(taken(window, WM_TIMER).size(), 1u);
  Sleep(9);  // with the clock set, Sleep moves it instead of waiting
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  Sleep(1);
  EXPECT_EQ(taken(window, WM_TIMER).size(), 1u);

  // Posted messages go first; a killed timer is silent.
  advanceClock(10);
  PostMessage(window, WM_USER, 0, 0);
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 0u);
  EXPECT_TRUE(KillTimer(window, 101));
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
}

TEST_F(PlatformTest, PaintComesOnlyWhenTheQueueIsEmptyAndTheWindowInvalid) {
  WindowHandle window = make("Surface", WS_POPUP | WS_VISIBLE);
  ASSERT_NE(window, 0u) << lastError();
  // A new window is invalid: its first paint comes on its own.
  EXPECT_EQ(taken(window, WM_PAINT).size(), 1u);
  Msg msg;
  EXPECT_FALSE(PeekMessage(&msg, window, WM_PAINT, WM_PAINT, PM_REMOVE));

  InvalidateRect(window, nullptr, false);
  PostMessage(window, WM_USER, 0, 0);
  ASSERT_TRUE(PeekMessage(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 0u);
  // Until the window is validated, WM_PAINT keeps coming.
  ASSERT_TRUE(PeekMessage(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_PAINT + 0u);
  ASSERT_TRUE(PeekMessage(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_PAINT + 0u);
  BeginPaint(window);
  EndPaint(window);
  EXPECT_FALSE(PeekMessage(&msg, window, 0, 0, PM_REMOVE));
}

TEST_F(PlatformTest, DestroyNotifiesTheParentFirstAndAllowsANewWindowMeanwhile) {
  WindowHandle parent = make();
  WindowHandle child = make("Recorder", WS_CHILD, parent);
  WindowHandle grandchild = make("Recorder", WS_CHILD, child);
  ASSERT_NE(grandchild, 0u);
  PostMessage(child, WM_USER, 0, 0);
  createOnParentNotify = parent;
  seen.clear();

  EXPECT_TRUE(DestroyWindow(child));
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0].window, parent);
  EXPECT_EQ(seen[0].message, WM_PARENTNOTIFY + 0u);
  EXPECT_EQ(LOWORD(seen[0].wParam), WM_DESTROY + 0u);
  EXPECT_EQ(WindowHandle(seen[0].lParam), child);
  EXPECT_EQ(seen[1].window, createdInNotify);  // made inside the notice
  EXPECT_EQ(seen[1].message, WM_CREATE + 0u);
  auto destroyOf = [&](WindowHandle window) {
    for (size_t i = 0; i < seen.size(); ++i)
      if (seen[i].window == window && seen[i].message == WM_DESTROY) return int(i);
    return -1;
  };
  EXPECT_LT(destroyOf(child), destroyOf(grandchild));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(grandchild));
  EXPECT_TRUE(IsWindow(createdInNotify));
  // The message posted to the child before its end is dropped at dispatch.
  seen.clear();
  Msg msg;
  ASSERT_TRUE(PeekMessage(&msg, 0, WM_USER, WM_USER, PM_REMOVE));
  EXPECT_EQ(DispatchMessage(msg), 0);
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(DestroyWindow(child));
  EXPECT_EQ(SendMessage(child, WM_USER, 0, 0), 0);
}

TEST_F(PlatformTest, InputBecomesMessagesForTheWindowUnderIt) {
  WindowHandle window = make("Surface", WS_POPUP | WS_VISIBLE);
  ASSERT_NE(window, 0u) << lastError();
  drain();
  uint32_t id = sdlWindowId(window);
  ASSERT_NE(id, 0u);

  // Every key and button becomes a message, each with Windows' own.
  struct Input {
    SDL_Event event;
    uint32_t message;
    WParam wParam;
    LParam lParam;
  };
  auto key = [&](SDL_Keycode sym, uint16_t mod) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = id;
    event.key.keysym.sym = sym;
    event.key.keysym.mod = mod;
    return event;
  };
  auto button = [&](uint8_t which) {
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.windowID = id;
    event.button.button = which;
    event.button.x = 5;
    event.button.y = 6;
    return event;
  };
  auto wheel = [&](int32_t x, int32_t y) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = id;
    event.wheel.x = x;
    event.wheel.y = y;
    return event;
  };
  auto motion = [&](int32_t x) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = id;
    event.motion.x = x;
    event.motion.y = 200;
    return event;
  };
  const WParam up = WParam(MAKELPARAM(0, 120)), down = WParam(MAKELPARAM(0, uint32_t(-240)));
  const Input inputs[] = {
      {key(SDLK_SPACE, KMOD_NONE), WM_KEYDOWN, WParam(SDLK_SPACE), 1},
      {key(SDLK_LALT, KMOD_NONE), WM_SYSKEYDOWN, WParam(SDLK_LALT), 1},
      {key(SDLK_RALT, KMOD_NONE), WM_SYSKEYDOWN, WParam(SDLK_RALT), 1},
      {key(SDLK_F10, KMOD_NONE), WM_SYSKEYDOWN, WParam(SDLK_F10), 1},
      {key(SDLK_x, KMOD_LALT), WM_SYSKEYDOWN, WParam(SDLK_x), 1},
      {key(SDLK_F9, KMOD_NONE), WM_KEYDOWN, WParam(SDLK_F9), 1},
      {button(SDL_BUTTON_LEFT), WM_LBUTTONDOWN, 0, MAKELPARAM(5, 6)},
      {button(SDL_BUTTON_RIGHT), WM_RBUTTONDOWN, 0, MAKELPARAM(5, 6)},
      {button(SDL_BUTTON_MIDDLE), WM_MBUTTONDOWN, 0, MAKELPARAM(5, 6)},
      {button(SDL_BUTTON_X1), WM_XBUTTONDOWN, WParam(MAKELPARAM(0, 1)), MAKELPARAM(5, 6)},
      {button(SDL_BUTTON_X2), WM_XBUTTONDOWN, WParam(MAKELPARAM(0, 2)), MAKELPARAM(5, 6)},
      {wheel(0, 1), WM_MOUSEWHEEL, up, 0},
      {wheel(0, -2), WM_MOUSEWHEEL, down, 0},
      {wheel(1, 0), WM_MOUSEHWHEEL, up, 0},
      {motion(300), WM_MOUSEMOVE, 0, 300 | (200 << 16)},
      // Cut to 16 bits per half, as the coordinates are packed.
      {motion(-1), WM_MOUSEMOVE, 0, 0xFFFF | (200 << 16)},
  };
  for (Input input : inputs) SDL_PushEvent(&input.event);
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.windowID = id;
  event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&event);
  event.window.windowID = id + 1000;  // a window that is not ours: nothing
  SDL_PushEvent(&event);

  std::vector<Msg> taken;
  for (const Msg& msg : drain())
    if (msg.message != WM_PAINT && msg.message != WM_SIZE) taken.push_back(msg);
  ASSERT_EQ(taken.size(), std::size(inputs) + 1);
  for (size_t i = 0; i < std::size(inputs); ++i) {
    EXPECT_EQ(taken[i].message, inputs[i].message) << "input " << i;
    EXPECT_EQ(taken[i].wParam, inputs[i].wParam) << "input " << i;
    EXPECT_EQ(taken[i].lParam, inputs[i].lParam) << "input " << i;
  }
  EXPECT_EQ(taken.back().message, WM_ACTIVATEAPP + 0u);
  EXPECT_EQ(taken.back().wParam, 0u);
  for (const Msg& msg : taken) EXPECT_EQ(msg.window, window);
}

TEST_F(PlatformTest, SignalsAndSuspendReachTopLevelWindowsOnly) {
  watchSystemEvents();
  std::raise(SIGTERM);  // caught: the process goes on
  Msg msg;
  EXPECT_FALSE(PeekMessage(&msg, 0, WM_CLOSE, WM_CLOSE, PM_REMOVE));  // waits for a window

  WindowHandle top = make("Surface", WS_POPUP);
  ASSERT_NE(top, 0u) << lastError();
  make("Recorder", WS_CHILD, top);
  std::vector<Msg> all = drain();
  ASSERT_EQ(std::count_if(all.begin(), all.end(), [](const Msg& m) { return m.message == WM_CLOSE; }), 1);
  for (const Msg& msg : all) EXPECT_EQ(msg.window, top);  // nothing for the child

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  raiseSuspendForTest();
  all.clear();
  for (const Msg& msg : drain())
    if (msg.message != WM_PAINT) all.push_back(msg);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].message, WM_POWERBROADCAST + 0u);
  EXPECT_EQ(all[0].wParam, PBT_APMSUSPEND);
  EXPECT_EQ(all[1].message, WM_CLOSE + 0u);
  EXPECT_EQ(all[1].window, top);

  // DefWindowProc's answer to WM_CLOSE is the window's end.
  DispatchMessage(all[1]);
  EXPECT_FALSE(IsWindow(top));
}

TEST_F(PlatformTest, HeadlessDisplayHasOneModeOfTheConfiguredSize) {
  struct Case {
    const char* size;
    uint32_t width, height;
  };
  for (Case c : {Case{"800x600", 800, 600}, Case{nullptr, 1280, 720}, Case{"800x", 1280, 720},
                 Case{"0x600", 1280, 720}, Case{"800x600junk", 1280, 720}, Case{"99999x2", 1280, 720}}) {
    SCOPED_TRACE(c.size ? c.size : "(unset)");
    if (c.size)
      setenv("TESSALOOM_SIZE", c.size, 1);
    else
      unsetenv("TESSALOOM_SIZE");
    DevMode mode;
    ASSERT_TRUE(EnumDisplaySettings(0, &mode));
    EXPECT_EQ(mode.width, c.width);
    EXPECT_EQ(mode.height, c.height);
    EXPECT_EQ(mode.bitsPerPixel, 32u);
    EXPECT_FALSE(EnumDisplaySettings(1, &mode));
    EXPECT_EQ(currentDisplayMode().width, c.width);
  }
  setenv("TESSALOOM_SIZE", "640x480", 1);
  DevMode wrong{16, 640, 480, 0};
  DevMode right{32, 640, 480, 0};
  EXPECT_EQ(ChangeDisplaySettings(&wrong, CDS_TEST), DISP_CHANGE_BADMODE);
  EXPECT_EQ(ChangeDisplaySettings(&right, CDS_TEST), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(ChangeDisplaySettings(&right, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
  // The full-screen window takes the mode in force.
  WindowHandle window = make("Surface", WS_POPUP | WS_VISIBLE);
  Rect rect;
  ASSERT_TRUE(GetClientRect(window, &rect));
  EXPECT_EQ(rect.right, 640);
  EXPECT_EQ(rect.bottom, 480);
  EXPECT_EQ(ChangeDisplaySettings(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  unsetenv("TESSALOOM_SIZE");
}

TEST_F(PlatformTest, AForeignWindowWithoutADisplayIsACleanRefusal) {
  WindowHandle window = make("Surface", WS_CHILD | WS_VISIBLE, 0x01234567);
  EXPECT_EQ(window, 0u);
  EXPECT_NE(std::string(lastError()), "");
  Rect rect{1, 2, 3, 4};
  EXPECT_FALSE(GetClientRect(0x01234567, &rect));
  EXPECT_EQ(rect.right, 0);
  EXPECT_FALSE(IsWindow(0x01234567));
  // A window of ours that is gone is no parent either.
  EXPECT_EQ(make("Surface", WS_CHILD, 0xE0001234), 0u);
}

void keepFrame(void* user, const OffscreenFrame& frame) {
  auto* kept = static_cast<std::vector<uint8_t>*>(user);
  kept->assign(frame.pixels, frame.pixels + size_t(frame.width) * frame.height * 4);
}

TEST_F(PlatformTest, AnOffscreenChildHandsEachFrameToItsParentsSink) {
  WindowHandle dialog = make();
  std::vector<uint8_t> frame;
  setOffscreenSink(dialog, keepFrame, &frame);
  WindowHandle preview = make("Surface", WS_CHILD | WS_VISIBLE, dialog, 32, 16);
  ASSERT_NE(preview, 0u) << lastError();
  uint32_t depth = 32;
  ASSERT_TRUE(CreateGlContext(preview, &depth)) << lastError();
  EXPECT_EQ(depth, 24u);
  GLint bits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &bits);
  EXPECT_EQ(bits, 24);

  // The sink sees the top row first, each pixel in B, G, R, A order, and the
  // framebuffer's depth hides what is drawn behind.
  drawTestFrame(32, 16);
  SwapBuffers(preview);
  ASSERT_EQ(frame.size(), 32u * 16 * 4);
  const uint8_t* top = &frame[(1 * 32 + 3) * 4];
  const uint8_t* bottom = &frame[(14 * 32 + 3) * 4];
  EXPECT_EQ(std::vector<uint8_t>(top, top + 4), (std::vector<uint8_t>{0, 255, 0, 255}));
  EXPECT_EQ(std::vector<uint8_t>(bottom, bottom + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
  DeleteGlContext(preview);
}

// Red values strictly between the black outside and the white inside.
int edgePixels(const std::vector<uint8_t>& bgra) {
  int between = 0;
  for (size_t i = 0; i + 3 < bgra.size(); i += 4) between += bgra[i + 2] > 8 && bgra[i + 2] < 247;
  return between;
}

// The preview's format is not ours to choose: its samples come from a
// multisampled framebuffer object, resolved before the sink sees the frame.
// Without samples, or with the multisampling switched off, no pixel is
// partly covered.
TEST_F(PlatformTest, AnOffscreenChildDrawsSmoothedWhenAskedForSamples) {
  struct Case {
    uint32_t asked;
    bool multisample;
    uint32_t expected;  // samples reported
    bool smooth;
  };
  for (Case c : {Case{4, true, 4, true}, Case{4, false, 4, false}, Case{0, true, 0, false}, Case{64, true, 4, true}}) {
    SCOPED_TRACE(std::to_string(c.asked) + (c.multisample ? " samples" : " samples, multisampling off"));
    WindowHandle dialog = make();
    std::vector<uint8_t> frame;
    setOffscreenSink(dialog, keepFrame, &frame);
    WindowHandle preview = make("Surface", WS_CHILD | WS_VISIBLE, dialog, 40, 30);
    ASSERT_NE(preview, 0u) << lastError();
    uint32_t depth = 32, samples = c.asked;
    ASSERT_TRUE(CreateGlContext(preview, &depth, &samples)) << lastError();
    EXPECT_EQ(samples, c.expected);  // llvmpipe offers 4 at most
    EXPECT_EQ(depth, 24u);
    if (!c.multisample) glDisable(GL_MULTISAMPLE);
    drawSlantedTriangle(40, 30);
    SwapBuffers(preview);
    ASSERT_EQ(frame.size(), 40u * 30 * 4);
    if (c.smooth)
      EXPECT_GT(edgePixels(frame), 20);
    else
      EXPECT_EQ(edgePixels(frame), 0);
    // The next frame lands in the sample buffer again, with working depth.
    drawTestFrame(40, 30);
    SwapBuffers(preview);
    const uint8_t* top = &frame[(1 * 40 + 3) * 4];
    EXPECT_EQ(std::vector<uint8_t>(top, top + 4), (std::vector<uint8_t>{0, 255, 0, 255}));
    DeleteGlContext(preview);
    DestroyWindow(preview);
  }
}

// Our own windows take the samples with their visual. A count that no format
// offers is dropped, and the window still gets depth and draws, as without.
TEST_F(PlatformTest, OwnWindowsAskForSamplesAndFallBackWithoutThem) {
  for (uint32_t asked : {4u, 64u}) {
    SCOPED_TRACE(asked);
    WindowHandle window = make("Surface", WS_CHILD | WS_VISIBLE, DESKTOP_WINDOW, 48, 40);
    ASSERT_NE(window, 0u) << lastError();
    uint32_t depth = 32, samples = asked;
    ASSERT_TRUE(CreateGlContext(window, &depth, &samples)) << lastError();
    EXPECT_GE(depth, 16u);
    GLint given = -1;
    glGetIntegerv(GL_SAMPLES, &given);
    EXPECT_EQ(uint32_t(given), samples);
    EXPECT_EQ(samples, asked == 4 ? 4u : 0u);
    drawTestFrame(48, 40);
    uint8_t pixel[4] = {};
    glReadPixels(3, 38, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 4), (std::vector<uint8_t>{0, 255, 0, 255}));
    DeleteGlContext(window);
    DestroyWindow(window);
  }
}

TEST_F(PlatformTest, WindowsGetAContextWithDepthAndTheSizeTheyAskFor) {
  WindowHandle window = make("Surface", WS_CHILD | WS_VISIBLE, DESKTOP_WINDOW, 48, 40);
  ASSERT_NE(window, 0u) << lastError();
  ASSERT_EQ(seen[0].message, WM_CREATE + 0u);
  EXPECT_EQ(seen[1].message, WM_SIZE + 0u);
  EXPECT_EQ(seen[1].lParam, MAKELPARAM(48, 40));
  uint32_t depth = 32;
  ASSERT_TRUE(CreateGlContext(window, &depth)) << lastError();
  EXPECT_GE(depth, 16u);
  GLint bits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &bits);
  EXPECT_EQ(uint32_t(bits), depth);
  EXPECT_NE(GetGlProcAddress("glGenFramebuffers"), nullptr);
  SwapBuffers(window);
  DeleteGlContext(window);
  EXPECT_FALSE(MakeGlCurrent(window));
}

// A texture made in the prepared context is there after CreateGlContext only
// when the window adopted that context.
TEST_F(PlatformTest, APreparedWindowIsAdoptedOnlyByTheSameRequest) {
  struct Case {
    int32_t width;
    bool adopted;
  } cases[] = {{48, true}, {50, false}};
  for (const Case& c : cases) {
    uint32_t depth = 24;
    ASSERT_TRUE(prepareWindow(0, WS_CHILD | WS_VISIBLE, 0, 0, 48, 40, DESKTOP_WINDOW, depth)) << lastError();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const uint8_t texel[4] = {1, 2, 3, 4};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);

    WindowHandle window = make("Surface", WS_CHILD | WS_VISIBLE, DESKTOP_WINDOW, c.width, 40);
    ASSERT_NE(window, 0u) << lastError();
    EXPECT_EQ(seen[1].lParam, MAKELPARAM(uint32_t(c.width), 40)) << c.width;
    ASSERT_TRUE(CreateGlContext(window, &depth)) << lastError();
    EXPECT_GE(depth, 16u);
    EXPECT_EQ(glIsTexture(texture) == GL_TRUE, c.adopted) << c.width;
    DeleteGlContext(window);
    DestroyWindow(window);
    made.clear();
    seen.clear();
  }
  // Dropped, it leaves nothing for the next window.
  uint32_t depth = 24;
  ASSERT_TRUE(prepareWindow(0, WS_CHILD | WS_VISIBLE, 0, 0, 48, 40, DESKTOP_WINDOW, depth));
  dropPreparedWindow();
  EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
}

TEST(Process, CommandLineQuotesTheProgramNameAndJoinsTheRest) {
  struct Case {
    std::vector<const char*> argv;
    const char* line;
  };
  for (const Case& c : std::vector<Case>{
           {{"/usr/bin/tessaloom"}, "\"/usr/bin/tessaloom\""},
           {{"/opt/my-saver", "/p", "1234"}, "\"/opt/my-saver\" /p 1234"},
           {{"/home/a b/saver", "-root"}, "\"/home/a b/saver\" -root"},
           // A quote in the name cannot end it early and expose "-p 5".
           {{"/tmp/x\" -p 5 \"y", "/s"}, "\"/tmp/x -p 5 y\" /s"},
       }) {
    setCommandLine(int(c.argv.size()), c.argv.data());
    EXPECT_STREQ(GetCommandLine(), c.line);
  }
  setCommandLine(0, nullptr);
  EXPECT_STREQ(GetCommandLine(), "");
}

TEST(Process, DesktopWindowIsTheOneADaemonNames) {
  struct Case {
    const char* value;
    WindowHandle window;
  };
  for (Case c : {Case{"0x1a00003", 0x1a00003}, Case{"27262979", 27262979}, Case{"0X2A", 0x2a},
                 Case{"27262979\n", 27262979}, Case{" 0x1a00003", 0x1a00003}, Case{"\t 27262979 ", 27262979},
                 Case{" ", DESKTOP_WINDOW}, Case{nullptr, DESKTOP_WINDOW}, Case{"", DESKTOP_WINDOW},
                 Case{"junk", DESKTOP_WINDOW}, Case{"0x", DESKTOP_WINDOW}, Case{"-5", DESKTOP_WINDOW},
                 Case{"0", DESKTOP_WINDOW}, Case{"12abc", DESKTOP_WINDOW}, Case{"0xE0000001", DESKTOP_WINDOW}}) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      setenv("XSCREENSAVER_WINDOW", c.value, 1);
    else
      unsetenv("XSCREENSAVER_WINDOW");
    EXPECT_EQ(GetDesktopWindow(), c.window);
  }
  unsetenv("XSCREENSAVER_WINDOW");
}

TEST(Process, RandomNumbersRepeatFromAFixedStart) {
  resetRand15();
  std::vector<int> first{rand15(), rand15(), rand15()};
  EXPECT_EQ(first, (std::vector<int>{41, 18467, 6334}));
  for (int i = 0; i < 10000; ++i) {
    int value = rand15();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, 32767);
  }
  resetRand15();
  EXPECT_EQ(rand15(), 41);
}

TEST(Process, StateAndPathServices) {
  bool previous = true;
  setScreenSaverRunning(true, &previous);
  EXPECT_FALSE(previous);
  EXPECT_TRUE(screenSaverRunning());
  setScreenSaverRunning(false, &previous);
  EXPECT_TRUE(previous);
  EXPECT_NE(GetModuleFileName().find("platform_test"), std::string::npos);
}

// The saver yields to work at normal priority and outweighs background work
// at nice 19: every thread of the process goes to nice 14, the ones already
// running (the OpenGL driver's) and the ones started later, and the
// scheduling class stays the ordinary one.
TEST(Process, IdlePriorityIsNice14ForEveryThread) {
  std::atomic<pid_t> running{0};
  std::atomic<bool> done{false};
  std::thread earlier([&] {
    running = pid_t(syscall(SYS_gettid));
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (running == 0) std::this_thread::yield();
  EXPECT_TRUE(setIdlePriority());
  int later = -100;
  std::thread([&] { later = getpriority(PRIO_PROCESS, 0); }).join();
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 14);
  EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(running.load())), 14);
  EXPECT_EQ(later, 14);
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
  done = true;
  earlier.join();
}

}  // namespace
