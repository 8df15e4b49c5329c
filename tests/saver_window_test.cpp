// The saver window driven by messages in a headless run: what ends it, what
// never does, the log it writes, and begin and end in every order.
#include "modes/scene_mode.h"
#include "render/extensions.h"
#include "scene/scene.h"
#include "shell/screensaver.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <regex>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// A ScreenSaver that counts its frames.
struct CountingSaver : ScreenSaver {
  // The count goes up before the base class draws, so a test can compare it with the frames that
  // reach a sink or with the number of timer steps.
  void run() override {
    ++frames;
    ScreenSaver::run();
  }
  int frames = 0;
};

// Each test runs in a fresh current folder, because the log is opened under a relative name, and
// with the small package loaded into the global scene.
class SaverWindow : public ::testing::Test {
protected:
  void SetUp() override {
    // An XSCREENSAVER_WINDOW inherited from the shell would let the tester's surroundings reach
    // the saver, so it is dropped before any window is made.
    unsetenv("XSCREENSAVER_WINDOW");
    previous = fs::current_path();
    // The process id keeps test programs that run at the same time apart; whatever an earlier
    // process with the same id left there is removed first.
    folder = fs::temp_directory_path() / ("tessaloom-window-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::current_path(folder);
    loadSceneFrom(smallPayload());
  }
  void TearDown() override {
    // The process must leave the folder before it is deleted: standing in a deleted folder, the
    // next SetUp's fs::current_path() would throw.
    fs::current_path(previous);
    fs::remove_all(folder);
    destroyScene();
  }

  // Binary mode keeps the CR of each line end for the checks. If there is no log the result is an
  // empty string, so a search in it simply finds nothing.
  static std::string logFile() {
    std::ifstream in("ScreenSaver.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // This finds the end of a line: the text must be followed by CR LF, but what stands before it is
  // free. Leading tabs may therefore be left out, as in logHas("Computer entering hibernation
  // mode").
  static bool logHas(const std::string& line) { return logFile().find(line + "\r\n") != std::string::npos; }

  // SendMessage returns only after the window procedure has handled the message, so the caller can
  // check the saver's state straight away. x goes in the low word, y in the high one.
  static void move(const ScreenSaver& saver, int x, int y) {
    SendMessage(saver.window, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
  }

  fs::path previous;
  fs::path folder;
};

std::string lines(std::initializer_list<std::string> texts) {
  std::string joined;
  for (const std::string& text : texts) joined += text + "\r\n";
  return joined;
}

TEST_F(SaverWindow, LogFileHoldsEveryLineOfAFullRunWithCrLf) {
  CountingSaver saver;
  saver.loggingEnabled = 1;
  ASSERT_TRUE(saver.begin(DESKTOP_WINDOW));
  // The handle is kept aside for use after the window is gone: IsWindow asks about it, and the
  // expected log names it.
  WindowHandle window = saver.window;
  for (int i = 0; i < 5; ++i) move(saver, 10 + i, 20);
  move(saver, 14, 20);  // unchanged: not counted
  EXPECT_TRUE(saver.active);
  move(saver, 15, 21);  // the sixth new position
  EXPECT_FALSE(saver.active);
  EXPECT_FALSE(IsWindow(window));
  saver.end();

  // Which of these lines appear depends on the driver, so the expectation is built from the same
  // flags that the extension set-up leaves behind.
  std::string uses;
  if (hasMultitexture) uses += "\t\tUsing GL_ARB_multitexture\r\n";
  if (hasCompiledVertexArray) uses += "\t\tUsing GL_EXT_compiled_vertex_array\r\n";
  if (hasTextureEnvAdd) uses += "\t\tUsing GL_ARB_texture_env_add\r\n";
  std::string moveLine = "ScreenSaver::windowHandler(WM_MOUSEMOVE)";
  // What the driver offers varies; the line's form does not.
  std::string log = logFile();
  size_t formatAt = log.find("\t\tPixel format: ");
  ASSERT_NE(formatAt, std::string::npos) << log;
  // The + 2 skips the two tabs, and the length is the distance from the tabs to the CR LF less
  // those two. The line is checked by pattern and then put into the expected log as it was found.
  std::string formatLine = log.substr(formatAt + 2, log.find("\r\n", formatAt) - formatAt - 2);
  EXPECT_TRUE(std::regex_match(formatLine, std::regex("Pixel format: (16|24|32) depth bits, [0-9]+ samples")))
      << formatLine;
  size_t smoothAt = log.find("\t\tSmooth edges automatic: ");
  ASSERT_NE(smoothAt, std::string::npos) << log;
  std::string smoothLine = log.substr(smoothAt + 2, log.find("\r\n", smoothAt) - smoothAt - 2);
  EXPECT_TRUE(std::regex_match(smoothLine, std::regex("Smooth edges automatic: (on, hardware|off, software) renderer \".+\"")))
      << smoothLine;
  // The order matters here: WM_CREATE and WM_SIZE are handled inside window creation, so they come
  // before the line with the handle, and WM_USER makes the saver interruptable before initialise
  // starts.
  std::string expected =
      lines({"ScreenSaver::begin(parentWindowHandle:" + std::to_string(DESKTOP_WINDOW) + ")",
             "\tScreenSaver::windowHandler(WM_CREATE)", "\t\t" + formatLine, "\t\t" + smoothLine,
             "\t\tInitialising OpenGL extensions"}) +
      uses + lines({"\t\tFrame pacing: the 10 ms timer"}) +
      lines({"\tScreenSaver::windowHandler(WM_SIZE)", "\tWindow created with handle " + std::to_string(window),
             "\tScreenSaver::windowHandler(WM_USER)", "\t\tScreenSaver now interruptable",
             "\tScreenSaver::initialise()", "\t\tHiding mouse pointer", "\t\tPreloading scene", "\t\tScene preloaded"});
  for (int i = 0; i < 5; ++i) expected += lines({moveLine, "Mouse movement ignored"});
  // Two bare move lines follow the five ignored ones. The first is the repeated position (14, 20),
  // which is logged as a message but neither counted nor reported as ignored; the second is the
  // sixth new position, which interrupts.
  expected += lines({moveLine, moveLine, "Screensaver interrupted", "ScreenSaver::windowHandler(WM_CLOSE)",
                     "\tScreenSaver::finalise()", "\t\tUncaching 1 scene textures", "\t\tResetting display",
                     "\t\tShowing mouse cursor", "\tSetting inactive and un-interruptable state",
                     "\tDestroying window", "\tScreenSaver::windowHandler(WM_DESTROY)",
                     "\t\tDestroying OpenGL context", "\t\tOpenGL context destroyed", "ScreenSaver::end()"});
  EXPECT_EQ(log, expected);
}

// Where the current folder cannot take the log (Windows starts savers in its
// system folder), it goes to the user's own folder, and says so first.
TEST_F(SaverWindow, LogGoesToTheUsersFolderWhenTheCurrentOneCannotTakeIt) {
  // A folder of that name makes opening the file fail even for root, whom a write-protected folder
  // would not stop.
  fs::create_directory("ScreenSaver.log");  // a name the file cannot have here
  const char* old = std::getenv("XDG_STATE_HOME");
  // The value is copied, because the setenv below may invalidate the pointer that getenv returned.
  std::string kept = old ? old : "";
  setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
  ScreenSaver saver;
  saver.loggingEnabled = 1;
  ASSERT_TRUE(saver.begin(DESKTOP_WINDOW));
  saver.end();
  if (old)
    setenv("XDG_STATE_HOME", kept.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");

  std::string path = (folder / "state" / "tessaloom" / "ScreenSaver.log").string();
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string log = text.str();
  // rfind with position 0 matches only at the very start, so this proves that the notice is the
  // first line and not merely somewhere in the log.
  EXPECT_EQ(log.rfind("ScreenSaver.log cannot be created in the current folder: this log is " + path + "\r\n", 0),
            0u)
      << log;
  EXPECT_NE(log.find("ScreenSaver::end()\r\n"), std::string::npos) << log;
}

// loggingEnabled is left at its default here, so the test also fixes that default as off.
TEST_F(SaverWindow, NoLogFileWithoutLogging) {
  ScreenSaver saver;
  ASSERT_TRUE(saver.begin(DESKTOP_WINDOW));
  saver.end();
  EXPECT_FALSE(fs::exists("ScreenSaver.log"));
}

// Each input is sent twice in a run: first while the saver is not interruptable, when it must have
// no effect, then after WM_USER, when the table's last column decides.
TEST_F(SaverWindow, WhatEndsTheFullScreenSaverAndWhatDoesNot) {
  struct Input {
    uint32_t message;
    WParam wParam;
    bool closes;
  };
  // The wheel's movement is the high word of wParam, 120 being one notch, and the side button's
  // number sits in the high word too. WM_ACTIVATEAPP with 0 means that another program is taking
  // over, with 1 that this one is.
  const Input inputs[] = {
      {WM_KEYDOWN, 'a', true},          {WM_LBUTTONDOWN, 0, true},        {WM_RBUTTONDOWN, 0, true},
      {WM_MBUTTONDOWN, 0, true},        {WM_ACTIVATEAPP, 0, true},        {WM_ACTIVATEAPP, 1, false},
      // Alt alone (VK_MENU), F10 (VK_F10), the wheel both ways, a side button.
      {WM_SYSKEYDOWN, 0x12, true},      {WM_SYSKEYDOWN, 0x79, true},      {WM_MOUSEWHEEL, 120u << 16, true},
      {WM_MOUSEHWHEEL, 120u << 16, true}, {WM_XBUTTONDOWN, 1u << 16, true},
      {WM_POWERBROADCAST, PBT_APMSUSPEND, true}, {WM_POWERBROADCAST, 7, false}, {WM_POWERBROADCAST, 0, false},
      {WM_SETCURSOR, 0, false},         {WM_SYSCOMMAND, SC_SCREENSAVE, false},
      {WM_SYSCOMMAND, SC_MONITORPOWER, false},
  };
  ScreenSaver saver;
  saver.loggingEnabled = 1;
  for (const Input& input : inputs) {
    ASSERT_TRUE(saver.begin(DESKTOP_WINDOW));
    // As while begin is still creating the window: nothing ends it yet.
    saver.interruptable = 0;
    SendMessage(saver.window, input.message, input.wParam, 0);
    SendMessage(saver.window, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    EXPECT_TRUE(saver.active) << input.message;
    // WM_USER is the message that makes the saver interruptable, so from here on the same input
    // counts.
    SendMessage(saver.window, WM_USER, 0, 0);
    SendMessage(saver.window, input.message, input.wParam, 0);
    EXPECT_EQ(!saver.active, input.closes) << input.message << " " << input.wParam;
    // For the rows after the suspend this must be false again, which holds because begin starts
    // the log anew.
    EXPECT_EQ(logHas("Computer entering hibernation mode"),
              input.message == WM_POWERBROADCAST && input.wParam == PBT_APMSUSPEND);
    // For rows that do not close the saver, this is what closes the window, so that the next begin
    // starts from a closed one.
    saver.end();
  }
}

TEST_F(SaverWindow, PreviewEndsOnlyOnClose) {
  ScreenSaver saver;
  saver.loggingEnabled = 1;
  // Giving begin a position and a size makes this a preview. It is interruptable from the start,
  // so what shields it from the inputs below is the preview flag and not a missing WM_USER.
  ASSERT_TRUE(saver.begin(DESKTOP_WINDOW, 0, 0, 160, 120));
  EXPECT_TRUE(saver.preview);
  EXPECT_TRUE(saver.interruptable);
  for (uint32_t message : {WM_KEYDOWN, WM_SYSKEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_XBUTTONDOWN,
                           WM_MOUSEWHEEL, WM_MOUSEHWHEEL, WM_ACTIVATEAPP})
    SendMessage(saver.window, message, 0, 0);
  SendMessage(saver.window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  // Ten new positions are well past the six that end a full-screen run.
  for (int i = 0; i < 10; ++i) move(saver, i, i);
  EXPECT_TRUE(saver.active);
  EXPECT_FALSE(logHas("Mouse movement ignored"));
  EXPECT_FALSE(logHas("\t\tHiding mouse pointer"));

  SendMessage(saver.window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(saver.active);
  EXPECT_FALSE(logHas("\t\tResetting display"));
  saver.end();
}

TEST_F(SaverWindow, EndClosesAnOpenWindowAndBeginWorksAgain) {
  ScreenSaver saver;
  saver.loggingEnabled = 1;
  ASSERT_TRUE(saver.begin(DESKTOP_WINDOW));
  // The first position, (0, 0), already counts as new because the last one starts at -1. The six
  // moves therefore close the window, and end finds nothing left to close.
  for (int i = 0; i < 6; ++i) move(saver, i, 0);
  ASSERT_FALSE(saver.active);
  saver.end();
  EXPECT_TRUE(logHas("ScreenSaver::end()"));
  EXPECT_FALSE(logHas("\tWindow is still open and is being told to close"));

  // The same object again: the mouse count starts over.
  ASSERT_TRUE(saver.begin(DESKTOP_WINDOW));
  // Without this reset, the six moves of the first run would still count and the five below could
  // end the second.
  EXPECT_EQ(saver.mouseMoves, 0u);
  EXPECT_EQ(saver.lastMouseX, -1);
  for (int i = 0; i < 5; ++i) move(saver, i, 0);
  EXPECT_TRUE(saver.active);
  WindowHandle window = saver.window;
  // This time the window is still open: end has to close it itself, and the window is gone by the
  // time it returns.
  saver.end();
  EXPECT_TRUE(logHas("\tWindow is still open and is being told to close"));
  EXPECT_FALSE(saver.active);
  EXPECT_FALSE(IsWindow(window));
}

// A window of our own standing in for the configuration dialog: it records
// the notices its children send.
std::vector<Msg> parentMessages;
// A window procedure gets no pointer to the test, hence the global list. Each message is recorded
// first and then handled as usual.
LResult recordingProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  parentMessages.push_back(Msg{window, message, wParam, lParam});
  return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(SaverWindow, PreviewChildDrawsFramesAndTellsItsParentWhenDestroyed) {
  WindowClass parentClass;
  parentClass.style = CS_NOSURFACE;
  parentClass.proc = recordingProc;
  parentClass.name = "TestDialog";
  RegisterClass(parentClass);
  WindowHandle parent = CreateWindowEx(0, "TestDialog", "", WS_POPUP, 0, 0, 400, 300, 0, nullptr);
  ASSERT_NE(parent, 0u);
  int sunk = 0;
  // The sink is set on the parent, yet it must receive the frames of the child that the saver
  // creates in it. It writes to sunk, which has to outlive the parent window.
  setOffscreenSink(parent, [](void* user, const OffscreenFrame&) { ++*static_cast<int*>(user); }, &sunk);

  CountingSaver saver;
  ASSERT_TRUE(saver.begin(parent, 12, 12, 64, 48)) << lastError();
  // Frames come from the timer and the paint it causes, taken from the queue.
  for (int i = 0; i < 500 && saver.frames < 3; ++i) {
    Msg msg;
    if (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
      DispatchMessage(msg);
    else
      Sleep(1);
  }
  EXPECT_GE(saver.frames, 3);
  EXPECT_GE(sunk, 3);

  // Earlier notices, such as the one for the child's creation, are dropped so that only those
  // caused by end are examined.
  parentMessages.clear();
  saver.end();
  bool notified = false;
  for (const Msg& msg : parentMessages)
    notified |= msg.message == WM_PARENTNOTIFY && msg.wParam == WM_DESTROY && msg.lParam == 0;
  EXPECT_TRUE(notified);
  // The window goes first, since a class can be unregistered only when no window uses it any more.
  DestroyWindow(parent);
  UnregisterClass("TestDialog");
}

// The scene mode's picture is a function of the tick, the camera and the
// window's size: the timer paints only when one of them changed; an expose
// paints at once. A base saver (as the dynamics and logo modes) paints on
// every timer.
TEST_F(SaverWindow, SceneModeDrawsOnlyFramesThatChange) {
  struct CountingScene : ScreenSaver_Scene {
    void run() override {
      ++frames;
      ScreenSaver_Scene::run();
    }
    int frames = 0;
  };
  // The clock stands still from here on and moves only through advanceClock, which makes the frame
  // counts exact.
  setClock(5000);
  // The queue is drained once more than the clock is advanced, so messages due at the last moment
  // are still handled. pump(1000) drains 101 times and steps 100 times; pump(0) drains once
  // without any time passing.
  auto pump = [](int milliseconds) {
    for (int at = 0; at <= milliseconds; at += 10) {
      Msg msg;
      while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(msg);
      if (at < milliseconds) advanceClock(10);
    }
  };
  // At 20 frames per second one second reaches tick 1000 x 20 / 1000 = 20, so style 1 shows ticks
  // 0 to 20, which is 21 frames. Style 2 stays at tick 0 and needs a single one.
  struct Case {
    uint32_t playbackStyle;
    int framesInASecond;  // the first frame included
  } cases[] = {{1, 21}, {2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.playbackStyle);
    CountingScene saver;
    saver.framesPerSecond = 20;
    saver.frameCount = 1333;
    saver.playbackStyle = c.playbackStyle;
    ASSERT_TRUE(saver.begin(DESKTOP_WINDOW, 0, 0, 64, 48)) << lastError();
    pump(1000);
    EXPECT_EQ(saver.frames, c.framesInASecond);
    // No time passes in pump(0), so the extra frame can come only from the expose.
    InvalidateRect(saver.window, nullptr, false);
    pump(0);
    EXPECT_EQ(saver.frames, c.framesInASecond + 1);
    // Ten milliseconds are one timer step but do not reach the next tick, which takes 50, so the
    // one extra frame is due to the camera.
    saver.camera = 1;
    pump(10);
    EXPECT_EQ(saver.frames, c.framesInASecond + 2);
    saver.end();
  }
  CountingSaver base;
  ASSERT_TRUE(base.begin(DESKTOP_WINDOW, 0, 0, 64, 48));
  pump(1000);
  // The base saver paints the first frame and then one for each of the 100 timer steps.
  EXPECT_EQ(base.frames, 101);
  base.end();
  // The clock is shared by the whole test program, so later tests need the real one back.
  useRealClock();
}

}  // namespace
