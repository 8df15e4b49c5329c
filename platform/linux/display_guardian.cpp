// The guardian of a changed display mode. On X11 a mode that a client sets
// through RandR stays after the client is gone, so a saver killed or crashed
// in a mode of its own would leave the user's desktop in it. Before our
// window first takes a monitor into another mode, the player records that
// monitor's CRTC as it is and hands the record to a small process of its
// own, which holds one end of a socket whose other end only the player
// holds. However the player ends, the kernel closes its end; the guardian
// then puts the recorded mode back if the player's mode is still there, and
// ends.
//
// The guardian is this same executable, started afresh: the player has SDL,
// GL and threads by then, and a forked copy of such a process may only exec.
// It is told its role by an environment variable set for it alone together
// with the socket it inherits, never by the command line, whose switches
// stay exactly the saver's. A variable and a socket can also reach a saver by
// accident (a leaked descriptor, an exported variable), so the role is proved
// by a secret: the variable carries it, and the player has written it into
// the socket before the guardian starts, which nobody else can have done.
#include "platform/linux/window_table.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kRoleVariable = "TESSALOOM_DISPLAY_GUARDIAN";

// One monitor's CRTC as it was before the change, what XRRSetCrtcConfig
// needs to put it back, and the screen's size: SDL shrinks the screen to
// the mode it sets, and the old mode fits only the old screen.
struct CrtcRecord {
  unsigned long output = 0;
  unsigned long crtc = 0;
  unsigned long mode = 0;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t rotation = RR_Rotate_0;
  std::vector<unsigned long> outputs;  // every output the CRTC drives
  int32_t screenWidth = 0;
  int32_t screenHeight = 0;
  int32_t screenWidthMm = 0;
  int32_t screenHeightMm = 0;
};

// The player's end of the socket; -1 until a guardian was started.
int guardianSocket = -1;

// Hex digits of the secret; the variable's value is "<socket> <secret>".
constexpr size_t kSecretDigits = 32;

// The variable as it was when the process started, taken out of the
// environment before any library's constructor could read it or hand it on.
// Plain storage: this is filled before the program's own constructors run.
char roleValue[64];
bool roleGiven = false;

// Takes the variable out of the environment array itself: this runs before
// the C library has read the environment, with the array the process was
// started with, which becomes environ unchanged.
void takeRoleFrom(char** environment) {
  size_t nameLength = std::strlen(kRoleVariable);
  char** kept = environment;
  for (char** entry = environment; entry && *entry; ++entry) {
    if (std::strncmp(*entry, kRoleVariable, nameLength) == 0 && (*entry)[nameLength] == '=') {
      const char* value = *entry + nameLength + 1;
      roleGiven = std::strlen(value) < sizeof roleValue;
      if (roleGiven) std::strcpy(roleValue, value);
      continue;
    }
    *kept++ = *entry;
  }
  if (kept) *kept = nullptr;
}

#ifdef __ELF__
void takeRoleEarly(int, char**, char** environment) { takeRoleFrom(environment); }
[[gnu::used, gnu::section(".preinit_array")]] void (*const takeRoleAtStart)(int, char**, char**) = takeRoleEarly;
#endif

bool makeSecret(char (&digits)[kSecretDigits + 1]) {
  unsigned char bytes[kSecretDigits / 2];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += size_t(n);
  }
  static const char hex[] = "0123456789abcdef";
  for (size_t i = 0; i < sizeof bytes; ++i) {
    digits[2 * i] = hex[bytes[i] >> 4];
    digits[2 * i + 1] = hex[bytes[i] & 15];
  }
  digits[kSecretDigits] = 0;
  return true;
}
// A change is recorded and not yet undone by the player itself.
bool guarding = false;

int swallowXError(Display*, XErrorEvent*) { return 0; }
// The server went away while the guardian was restoring: its modes went
// with it.
int serverGone(Display*) { _exit(0); }

bool hasRandr(Display* display) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  return XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
         (major > 1 || (major == 1 && minor >= 3));
}

// The connected output whose CRTC shows exactly this rectangle of the screen
// (SDL's display bounds before the change); the primary wins among clones.
bool findMonitor(Display* display, int32_t x, int32_t y, int32_t width, int32_t height, CrtcRecord* record) {
  Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (!resources) return false;
  RROutput primary = XRRGetOutputPrimary(display, root);
  bool found = false;
  for (int pass = 0; pass < 2 && !found; ++pass) {
    for (int i = 0; i < resources->noutput && !found; ++i) {
      RROutput output = resources->outputs[i];
      if ((pass == 0) != (output == primary)) continue;
      XRROutputInfo* info = XRRGetOutputInfo(display, resources, output);
      if (info && info->connection != RR_Disconnected && info->crtc) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc);
        if (crtc && crtc->mode && crtc->x == x && crtc->y == y && int32_t(crtc->width) == width &&
            int32_t(crtc->height) == height) {
          *record = CrtcRecord{output, info->crtc, crtc->mode, crtc->x, crtc->y, crtc->rotation, {}};
          record->outputs.assign(crtc->outputs, crtc->outputs + crtc->noutput);
          // A connection opened just now knows the screen's current size.
          int screen = DefaultScreen(display);
          record->screenWidth = DisplayWidth(display, screen);
          record->screenHeight = DisplayHeight(display, screen);
          record->screenWidthMm = DisplayWidthMM(display, screen);
          record->screenHeightMm = DisplayHeightMM(display, screen);
          found = true;
        }
        if (crtc) XRRFreeCrtcInfo(crtc);
      }
      if (info) XRRFreeOutputInfo(info);
    }
  }
  XRRFreeScreenResources(resources);
  return found;
}

std::string encodeRecord(const CrtcRecord& record) {
  std::string line = "guard " + std::to_string(record.output) + ' ' + std::to_string(record.crtc) + ' ' +
                     std::to_string(record.mode) + ' ' + std::to_string(record.x) + ' ' + std::to_string(record.y) +
                     ' ' + std::to_string(record.rotation) + ' ' + std::to_string(record.screenWidth) + ' ' +
                     std::to_string(record.screenHeight) + ' ' + std::to_string(record.screenWidthMm) + ' ' +
                     std::to_string(record.screenHeightMm);
  for (unsigned long output : record.outputs) line += ' ' + std::to_string(output);
  return line + '\n';
}

// The guardian reads what its own parent wrote, but a line that does not
// parse whole is still dropped rather than half applied.
bool decodeRecord(const std::string& line, CrtcRecord* record) {
  const char* text = line.c_str();
  if (std::strncmp(text, "guard ", 6) != 0) return false;
  text += 6;
  CrtcRecord parsed;
  int used = 0;
  long long x = 0, y = 0;
  if (std::sscanf(text, "%lu %lu %lu %lld %lld %u %d %d %d %d%n", &parsed.output, &parsed.crtc, &parsed.mode, &x,
                  &y, &parsed.rotation, &parsed.screenWidth, &parsed.screenHeight, &parsed.screenWidthMm,
                  &parsed.screenHeightMm, &used) != 10)
    return false;
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX || parsed.screenWidth <= 0 ||
      parsed.screenHeight <= 0)
    return false;
  parsed.x = int32_t(x);
  parsed.y = int32_t(y);
  text += used;
  while (*text == ' ') {
    char* end = nullptr;
    errno = 0;
    unsigned long output = std::strtoul(text + 1, &end, 10);
    if (end == text + 1 || errno != 0) return false;
    parsed.outputs.push_back(output);
    text = end;
  }
  if (*text != 0 || parsed.outputs.empty() || parsed.outputs.size() > 64) return false;
  *record = parsed;
  return true;
}

void sendLine(const std::string& line) {
  // The guardian may be gone (it failed to start); that must never raise
  // SIGPIPE in the saver.
  if (guardianSocket >= 0) (void)send(guardianSocket, line.data(), line.size(), MSG_NOSIGNAL);
}

bool startGuardian() {
  char secret[kSecretDigits + 1];
  if (!makeSecret(secret)) {
    reportToUser("the display mode will not be guarded: no random secret for the guardian");
    return false;
  }
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  // Only the guardian's end crosses the exec. The player's end stays
  // close-on-exec, so no other program the player starts can hold it open
  // past the player's end.
  fcntl(ends[1], F_SETFD, 0);
  // In the socket before the guardian exists, so that it finds the secret
  // there without waiting.
  std::string proof = std::string(secret) + '\n';
  if (send(ends[0], proof.data(), proof.size(), MSG_NOSIGNAL) != ssize_t(proof.size())) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }

  std::string role = std::string(kRoleVariable) + '=' + std::to_string(ends[1]) + ' ' + secret;
  std::vector<char*> environment;
  size_t nameLength = std::strlen(kRoleVariable);
  for (char** entry = environ; entry && *entry; ++entry)
    if (std::strncmp(*entry, kRoleVariable, nameLength) != 0 || (*entry)[nameLength] != '=')
      environment.push_back(*entry);
  environment.push_back(role.data());
  environment.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // A session of its own: a signal to the saver's process group (a daemon's,
  // a terminal's Ctrl-C) must not take the guardian with it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string path = GetModuleFileName();
  char name[] = "tessaloom display guardian";
  char* argv[] = {name, nullptr};
  pid_t pid = -1;
  int failed = path.empty() ? ENOENT
                            : posix_spawn(&pid, path.c_str(), &files, &attributes, argv, environment.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
  close(ends[1]);
  if (failed != 0) {
    close(ends[0]);
    reportToUser(std::string("the display mode will not be guarded: cannot start the guardian: ") +
                 std::strerror(failed));
    return false;
  }
  guardianSocket = ends[0];
  return true;
}

// ---------------------------------------------------------------------------
// The guardian's side

std::string modeSize(const XRRScreenResources* resources, unsigned long mode) {
  for (int i = 0; i < resources->nmode; ++i)
    if (resources->modes[i].id == mode)
      return std::to_string(resources->modes[i].width) + "x" + std::to_string(resources->modes[i].height);
  return "its earlier mode";
}

// Puts the recorded mode back when the output still sits on the recorded
// CRTC and that CRTC shows another mode; anything else means the display is
// already as the user had it, or someone else has changed it since.
// After the player lost its display, a display that cannot be opened is the
// one that ended, and nothing of its mode is left.
void restoreIfStillChanged(const CrtcRecord& record, bool displayLost) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    if (!displayLost)
      std::fprintf(stderr, "tessaloom: the saver ended with the display mode changed, and the display cannot be "
                           "opened to restore it\n");
    return;
  }
  XSetErrorHandler(swallowXError);
  XSetIOErrorHandler(serverGone);
  Window root = DefaultRootWindow(display);
  // Nobody else changes the screen between the look and the change.
  XGrabServer(display);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  XRROutputInfo* output = resources ? XRRGetOutputInfo(display, resources, record.output) : nullptr;
  XRRCrtcInfo* crtc = output && output->crtc == record.crtc ? XRRGetCrtcInfo(display, resources, record.crtc)
                                                             : nullptr;
  std::string outcome;
  if (crtc && crtc->mode != record.mode) {
    // The screen grows first, so the old mode fits when it is set, and
    // takes its old size once it does (a smaller screen fits only then).
    int screen = DefaultScreen(display);
    int32_t width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    bool resize = width != record.screenWidth || height != record.screenHeight;
    if (resize && (width < record.screenWidth || height < record.screenHeight))
      XRRSetScreenSize(display, root, std::max(width, record.screenWidth), std::max(height, record.screenHeight),
                       record.screenWidthMm, record.screenHeightMm);
    std::vector<RROutput> outputs(record.outputs.begin(), record.outputs.end());
    Status status = XRRSetCrtcConfig(display, resources, record.crtc, CurrentTime, record.x, record.y, record.mode,
                                     Rotation(record.rotation), outputs.data(), int(outputs.size()));
    if (resize)
      XRRSetScreenSize(display, root, record.screenWidth, record.screenHeight, record.screenWidthMm,
                       record.screenHeightMm);
    std::string name(output->name, size_t(output->nameLen));
    outcome = status == RRSetConfigSuccess ? "restored " + name + " to " + modeSize(resources, record.mode)
                                           : "could not restore " + name + " to " + modeSize(resources, record.mode);
  }
  XUngrabServer(display);
  XSync(display, False);
  if (crtc) XRRFreeCrtcInfo(crtc);
  if (output) XRRFreeOutputInfo(output);
  if (resources) XRRFreeScreenResources(resources);
  XCloseDisplay(display);
  if (!outcome.empty()) std::fprintf(stderr, "tessaloom: the saver ended without restoring the display: %s\n",
                                     outcome.c_str());
}

int guard(int socket) {
  std::string pending;
  CrtcRecord record;
  bool changed = false;
  bool displayLost = false;
  char buffer[512];
  for (;;) {
    ssize_t length = read(socket, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) break;  // the player has ended, however it ended
    pending.append(buffer, size_t(length));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line == "restored") changed = false;
      else if (line == "lost") displayLost = true;
      else if (decodeRecord(line, &record)) changed = true;
    }
    if (pending.size() > 4096) pending.clear();  // no line of ours is that long
  }
  close(socket);
  if (changed) restoreIfStillChanged(record, displayLost);
  return 0;
}

}  // namespace

void guardDisplayChange(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (guarding) return;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  CrtcRecord record;
  bool found = hasRandr(display) && findMonitor(display, x, y, width, height, &record);
  XCloseDisplay(display);
  if (!found) return;
  if (guardianSocket < 0 && !startGuardian()) return;
  sendLine(encodeRecord(record));
  guarding = true;
}

void displayChangeUndone() {
  if (!guarding) return;
  sendLine("restored\n");
  guarding = false;
}

namespace {

// True when the socket holds, first of all, the line with the secret that
// the variable names; only then is it consumed.
bool socketProvesRole(int socket, const char* secret) {
  char line[kSecretDigits + 1];
  ssize_t got = recv(socket, line, sizeof line, MSG_PEEK | MSG_DONTWAIT);
  if (got != ssize_t(sizeof line) || line[kSecretDigits] != '\n' ||
      std::memcmp(line, secret, kSecretDigits) != 0)
    return false;
  return recv(socket, line, sizeof line, MSG_DONTWAIT) == ssize_t(sizeof line);
}

}  // namespace

void displayConnectionLost() {
  // Only the player's connection may have been cut (the server lives on
  // with our mode): the guardian still looks.
  if (guarding) sendLine("lost\n");
}

bool runAsDisplayGuardian(int* exitCode) {
  // Where no start-up hook took it, the variable is taken here, still before
  // anything of ours runs.
  takeRoleFrom(environ);
  if (!roleGiven) return false;
  roleGiven = false;
  char* end = nullptr;
  long socket = std::strtol(roleValue, &end, 10);
  const char* secret = end + 1;
  bool named = end != roleValue && *end == ' ' && socket > 2 && socket < 65536 &&
               std::strlen(secret) == kSecretDigits;
  // Without the socket the player hands over and the secret in it, the
  // variable (set by hand, or leaked with some descriptor) makes no
  // guardian: this is the player as usual.
  struct stat status{};
  if (!named || fstat(int(socket), &status) != 0 || !S_ISSOCK(status.st_mode) ||
      !socketProvesRole(int(socket), secret))
    return false;
  // The player's start-up catches these to close its window; the guardian
  // has no window, and ends as any plain program does.
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  // The saver runs at idle priority, which the guardian inherits; where the
  // system allows, the restore does not wait for a busy machine.
  sched_param normal{};
  sched_setscheduler(0, SCHED_OTHER, &normal);
  setpriority(PRIO_PROCESS, 0, 0);
  *exitCode = guard(int(socket));
  return true;
}
