// The display goes away under a running saver (the X server killed, the
// Wayland compositor gone, as at a logout or a display-manager restart): the
// saver ends at once with exit code 0 and one log line, and spends next to
// no processor time on the way out, whatever display it ran on, with one
// monitor or two, and with a display mode of its own in force.
#include "tests/support/ci.h"
#include "tests/support/fixtures.h"
#include "tests/support/player_process.h"
#include "tests/support/process_list.h"
#include "tests/support/sway_session.h"
#include "tests/support/xorg_server.h"
#include "tests/support/xvfb_server.h"

// Before Xlib, whose macros would clash with GoogleTest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const char* const lostLine = "The display connection was lost: ending";

// The children of pid (the display guardian of a changed mode).
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child; list >> child;) children.push_back(child);
  return children;
}

// The size of the first CRTC that shows anything, "WxH".
std::string firstMonitorSize(const std::string& server) {
  Display* display = XOpenDisplay(server.c_str());
  if (!display) return "no display";
  std::string size = "none";
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  for (int i = 0; resources && i < resources->ncrtc && size == "none"; ++i)
    if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i])) {
      if (crtc->mode && crtc->x == 0 && crtc->y == 0)
        size = std::to_string(crtc->width) + "x" + std::to_string(crtc->height);
      XRRFreeCrtcInfo(crtc);
    }
  if (resources) XRRFreeScreenResources(resources);
  XCloseDisplay(display);
  return size;
}

// Cuts the connection of the client that owns the top-level window named
// name, as xkill does; the server lives on.
bool killClientOf(const std::string& server, const std::string& name) {
  Display* display = XOpenDisplay(server.c_str());
  if (!display) return false;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  bool killed = false;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !killed; ++i) {
      char* title = nullptr;
      if (XFetchName(display, children[i], &title) && title) {
        if (name == title) {
          XKillClient(display, children[i]);
          killed = true;
        }
        XFree(title);
      }
    }
    XFree(children);
  }
  XSync(display, False);
  XCloseDisplay(display);
  return killed;
}

enum class Server { Xvfb, Xorg, Sway };

struct Case {
  const char* name;
  Server server;
  int monitors;
  bool chosenMode;      // the saver's own display mode in force when the display goes
  bool cutOnly = false;  // only the saver's connection is cut: the server lives on
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class DisplayLoss : public ::testing::TestWithParam<Case> {
protected:
  void SetUp() override { folder = freshFolder("display-loss"); }
  void TearDown() override { fs::remove_all(folder); }

  std::string folder;
};

TEST_P(DisplayLoss, TheSaverEndsAtOnceWhenTheDisplayDies) {
  const Case& c = GetParam();
  std::unique_ptr<XvfbServer> xvfb;
  std::unique_ptr<XorgServer> xorg;
  std::unique_ptr<SwaySession> sway;
  std::map<std::string, std::string> env = {{"XSCREENSAVER_WINDOW", ""}, {"XDG_CONFIG_HOME", folder + "/config"}};
  pid_t serverPid = -1;
  switch (c.server) {
    case Server::Xvfb:
      xvfb = std::make_unique<XvfbServer>("1024x768x24");
      if (xvfb->display.empty()) SKIP_OR_FAIL_IN_CI("Xvfb could not be started");
      env.insert({{"DISPLAY", xvfb->display}, {"SDL_VIDEODRIVER", "x11"}, {"WAYLAND_DISPLAY", ""}});
      serverPid = xvfb->server;
      break;
    case Server::Xorg: {
      std::vector<XorgOutput> outputs{XorgOutput{"1024x768", 0, 0, {"800x600"}}};
      if (c.monitors == 2) outputs.push_back(XorgOutput{"800x600", 1024, 0, {}});
      xorg = std::make_unique<XorgServer>(outputs);
      if (xorg->display.empty()) SKIP_OR_FAIL_IN_CI("Xorg with the dummy driver could not be started");
      env.insert({{"DISPLAY", xorg->display}, {"SDL_VIDEODRIVER", "x11"}, {"WAYLAND_DISPLAY", ""}});
      serverPid = xorg->server;
      break;
    }
    case Server::Sway: {
      sway = std::make_unique<SwaySession>(c.monitors);
      if (sway->waylandDisplay.empty()) SKIP_OR_FAIL_IN_CI("headless sway could not be started");
      env.insert({{"WAYLAND_DISPLAY", sway->waylandDisplay},
                  {"XDG_RUNTIME_DIR", sway->runtimeDir},
                  {"SDL_VIDEODRIVER", ""},
                  {"DISPLAY", ""}});
      // The compositor itself, under the user switch that starts it.
      std::vector<pid_t> children = childrenOf(sway->server);
      serverPid = children.empty() ? sway->server : children.front();
      break;
    }
  }
  if (c.chosenMode) {
    fs::create_directories(folder + "/config/tessaloom");
    std::ofstream(folder + "/config/tessaloom/MyScreenSaver.conf")
        << "refreshRate=60\nbitDepth=32\nheight=600\nwidth=800\n";
  }
  std::string saver = writeSaverTo(folder, "saver", loggingSmallPackage());
  PlayerProcess player(saver, {"/s"}, folder, env);
  ASSERT_TRUE(player.waitForLines("ScreenSaver::run()", 5, 30000)) << player.out() << player.err();
  if (c.chosenMode) {
    ASSERT_EQ(childrenOf(player.pid).size(), 1u) << "a guardian for the changed mode";
  }
  std::vector<pid_t> guardians = childrenOf(player.pid);

  ProcessTime before = processTime(player.pid);
  auto lost = std::chrono::steady_clock::now();
  if (c.cutOnly) {
    ASSERT_TRUE(killClientOf(xorg->display, "Tessaloom"));
  } else {
    ASSERT_EQ(kill(serverPid, SIGKILL), 0);
  }
  // The player's own record of its end, read before it is reaped: gone, with
  // the ticks it had used by then.
  ProcessTime last = before;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (ProcessTime now; (now = processTime(player.pid)).state != 'Z' && now.state != 0;) {
    last = now;
    if (std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (ProcessTime end = processTime(player.pid); end.state == 'Z') {
    last = end;
  }
  ASSERT_TRUE(player.waitExit(1000)) << "still running 10 s after the display died, having used "
                                     << last.ticks - before.ticks << " ticks";
  EXPECT_EQ(player.exitCode, 0) << player.err();
  std::printf("ended %lld ms after the display went, using %llu ticks\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - lost)
                                         .count()),
              last.ticks - before.ticks);
  // A spin on the dead connection uses a whole core: a hundred ticks a
  // second. An end that does nothing more than end uses a few.
  EXPECT_LE(last.ticks - before.ticks, 10u);
  EXPECT_EQ(player.countLines(lostLine), 1) << player.out();
  // Nothing after it: no window, context or display is touched again.
  std::string out = player.out();
  EXPECT_EQ(out.substr(out.size() - std::min(out.size(), std::string(lostLine).size() + 2)),
            std::string(lostLine) + "\r\n");
  for (pid_t guardian : guardians) {
    auto ended = [&] {
      char state = processTime(guardian).state;
      return state == 0 || state == 'Z';
    };
    EXPECT_TRUE(waitFor(ended, 5000)) << "the guardian outlived the display";
  }
  EXPECT_EQ(player.err().find("XIO"), std::string::npos) << player.err();
  if (!c.cutOnly) {
    // The mode went with the server: nothing for the guardian to say.
    EXPECT_EQ(player.err().find("restore"), std::string::npos) << player.err();
    return;
  }
  // The server lives on in the saver's mode: the guardian puts it back.
  EXPECT_TRUE(waitFor([&] { return firstMonitorSize(xorg->display) == "1024x768"; }, 5000))
      << firstMonitorSize(xorg->display) << " " << player.err();
}

INSTANTIATE_TEST_SUITE_P(Servers, DisplayLoss,
                         ::testing::Values(Case{"Xvfb", Server::Xvfb, 1, false},
                                           Case{"XorgOneMonitor", Server::Xorg, 1, false},
                                           Case{"XorgTwoMonitors", Server::Xorg, 2, false},
                                           Case{"XorgChosenMode", Server::Xorg, 1, true},
                                           Case{"XorgTwoMonitorsChosenMode", Server::Xorg, 2, true},
                                           Case{"XorgConnectionCutChosenMode", Server::Xorg, 2, true, true},
                                           Case{"SwayOneOutput", Server::Sway, 1, false},
                                           Case{"SwayTwoOutputs", Server::Sway, 2, false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
