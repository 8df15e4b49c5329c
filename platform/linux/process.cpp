// Process services: priority, the executable's path, the command line, the
// screen-saver-running state, and the outside events that close the saver
// (SIGTERM/SIGINT) or announce a suspend (logind's PrepareForSleep).
#include "platform/linux/window_table.h"

#include <gio/gio.h>
#include <pthread.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

std::string commandLine;
bool saverRunning = false;
volatile sig_atomic_t closeSignal = 0;
// Set once a window of ours exists. Before that nothing of the user's has
// been changed and nothing waits to be put back.
volatile sig_atomic_t windowExists = 0;
// The last close signal that came, for the end of the run.
volatile sig_atomic_t closedBySignal = 0;
bool suspendPending = false;

// logind's signal is dispatched in a main context of our own, iterated from
// PeekMessage: it never runs inside the dialog's GTK main loop or any other.
GMainContext* busContext = nullptr;
GDBusConnection* systemBus = nullptr;

// How long a close request may wait for start-up to open a window, where it
// closes the saver in order. Start-up can wait far longer than this (SDL's
// start on a machine without a session bus can wait seconds on D-Bus), and
// the daemon that sent the signal waits for the saver to go.
constexpr unsigned startupGraceSeconds = 2;

void onCloseSignal(int number) {
  closeSignal = 1;
  closedBySignal = number;
  if (!windowExists) alarm(startupGraceSeconds);
}

// Nothing has been changed yet: the saver ends there, as killed by the
// signal, as it would end in order.
void onStartupGraceOver(int) {
  if (windowExists) return;
  int number = closedBySignal ? int(closedBySignal) : SIGTERM;
  signal(number, SIG_DFL);
  raise(number);
  _exit(0);
}

void onPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer) {
  gboolean starting = FALSE;
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) g_variant_get(parameters, "(b)", &starting);
  if (starting) suspendPending = true;
}

void postToTopLevel(uint32_t message, WParam wParam) {
  for (WindowHandle window : topLevelWindows()) PostMessage(window, message, wParam, 0);
}

}  // namespace

// A nice value rather than SCHED_IDLE: Linux ranks SCHED_IDLE below even
// nice-19 work, so a long build or a volunteer-computing client left
// running took nearly all of the saver's frames, where Windows' idle class
// shares with other idle work. At nice 14 the saver weighs three times a
// nice-19 task (about three quarters of a core it shares with one) and a
// twentieth of a task at normal priority, which still comes first.
constexpr int idleNice = 14;

// Every thread of the process: the OpenGL driver's drawing threads exist by
// the time the saver's window is up, and threads started later inherit.
bool setIdlePriority() {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return setpriority(PRIO_PROCESS, 0, idleNice) == 0;
  bool all = true;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    if (setpriority(PRIO_PROCESS, id_t(std::strtoul(entry->d_name, nullptr, 10)), idleNice) != 0) all = false;
  }
  closedir(tasks);
  return all;
}

std::string GetModuleFileName() {
  std::string path(4096, '\0');
  ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || size_t(length) >= path.size()) return {};
  path.resize(size_t(length));
  return path;
}

FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::string userLogFolder() {
  std::string base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    base = std::string(home) + "/.local/state";
  } else {
    return {};
  }
  std::error_code error;
  std::filesystem::create_directories(base + "/tessaloom", error);
  if (error) return {};
  return base + "/tessaloom/";
}

void setCommandLine(int argc, const char* const* argv) {
  commandLine.clear();
  if (argc <= 0 || !argv) return;
  // The parser skips a quoted program name up to the closing quote; a quote
  // inside the name would end it early and let the rest read as switches.
  commandLine += '"';
  for (const char* c = argv[0]; c && *c; ++c)
    if (*c != '"') commandLine += *c;
  commandLine += '"';
  for (int i = 1; i < argc; ++i) {
    commandLine += ' ';
    commandLine += argv[i] ? argv[i] : "";
  }
}

const char* GetCommandLine() { return commandLine.c_str(); }

void setScreenSaverRunning(bool running, bool* previous) {
  if (previous) *previous = saverRunning;
  saverRunning = running;
}

bool screenSaverRunning() { return saverRunning; }

void catchCloseSignals() {
  struct sigaction action{};
  action.sa_handler = onCloseSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  struct sigaction grace{};
  grace.sa_handler = onStartupGraceOver;
  sigemptyset(&grace.sa_mask);
  sigaction(SIGALRM, &grace, nullptr);
}

void windowOpened() { windowExists = 1; }

void endAsSignalled() {
  int number = closedBySignal;
  if (number == 0) return;
  std::fflush(nullptr);
  std::signal(number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, number);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(number);
}

void watchSystemEvents() {
  catchCloseSignals();
  if (systemBus) return;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);  // no system bus here: no suspend notices
    return;
  }
  busContext = g_main_context_new();
  g_main_context_push_thread_default(busContext);
  g_dbus_connection_signal_subscribe(bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager",
                                     "PrepareForSleep", "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                     onPrepareForSleep, nullptr, nullptr);
  g_main_context_pop_thread_default(busContext);
  systemBus = bus;
}

void gatherSystemEvents() {
  if (busContext)
    while (g_main_context_iteration(busContext, FALSE)) {
    }
  // Both wait for a top-level window of ours to hear them: a signal during
  // loading closes the saver as soon as its window exists.
  if (closeSignal && !topLevelWindows().empty()) {
    closeSignal = 0;
    postToTopLevel(WM_CLOSE, 0);
  }
  if (suspendPending && !topLevelWindows().empty()) {
    suspendPending = false;
    postToTopLevel(WM_POWERBROADCAST, PBT_APMSUSPEND);
  }
}

// X11 and Wayland leave scaling to the program: there is no awareness to
// declare or report.
std::string dpiAwareness() { return {}; }

void reportToUser(const std::string& text) { std::fprintf(stderr, "tessaloom: %s\n", text.c_str()); }

void requestCloseFromOutside() { closeSignal = 1; }
void raiseCloseSignalForTest() { closeSignal = 1; }
void raiseSuspendForTest() { suspendPending = true; }
