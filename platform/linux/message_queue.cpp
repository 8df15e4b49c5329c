// The window table, window classes and the one message queue of the thread:
// sending, posting, taking and dispatching messages, timers and paint.
#include "platform/linux/window_table.h"

#include <algorithm>
#include <deque>
#include <map>

namespace {

// Keeps the windows of the program in a table by handle and drives their procedures, much as the
// Windows message loop does. SendMessage calls a window's procedure at once. PostMessage queues
// for later, and PeekMessage first gathers outside events, then picks from the queue, a pending
// quit, invalid windows and due timers, in that order. The picked message reaches its procedure
// through DispatchMessage. The table, queue and quit flag are shared without a lock, so calls
// belong on one thread. Since a procedure may destroy windows, code that sends a message looks its
// entry up again by handle afterwards.
struct ClassEntry {
  uint32_t style = 0;
  WindowProc proc = nullptr;
};

// A window copies procedure and style from here when created, so unregistering a class leaves its
// existing windows working.
std::map<std::string, ClassEntry> classes;
// Ordered by handle, which is creation order.
std::map<WindowHandle, std::unique_ptr<WindowEntry>> windows;
// Handles count up from just above the desktop's, which is how isOurHandle tells them from foreign
// ones without a lookup.
WindowHandle nextHandle = DESKTOP_WINDOW + 1;
std::deque<Msg> posted;
// A flag rather than a queue entry, so that messages already posted are taken before the quit.
bool quitPending = false;
int quitCode = 0;
std::string lastErrorText;

// Window 0 accepts messages for any window, and a filter of 0 to 0 any message; otherwise both
// ends of the range are included.
bool matches(const Msg& msg, WindowHandle window, uint32_t filterMin, uint32_t filterMax) {
  if (window != 0 && msg.window != window) return false;
  if (filterMin == 0 && filterMax == 0) return true;
  return msg.message >= filterMin && msg.message <= filterMax;
}

// Gathers what arrived from outside (input, foreign windows, signals) into
// the queue, so that it takes its turn with posted messages.
void gatherOutsideEvents() {
  gatherSystemEvents();
  // System events are gathered even without video; the sources below need it started.
  if (!videoStarted()) return;
  gatherSdlEvents();
  gatherMonitorChanges();
  gatherForeignEvents();
}

// Paint messages are made from the invalid flag, so repeated invalidations merge into one. The
// flag is left set here: until BeginPaint clears it, the same window is found again.
bool findInvalidWindow(WindowHandle filter, Msg* msg) {
  for (auto& [handle, window] : windows) {
    if (filter != 0 && handle != filter) continue;
    if (window->destroying || !window->invalid || (window->classStyle & CS_NOSURFACE)) continue;
    *msg = Msg{handle, WM_PAINT, 0, 0};
    return true;
  }
  return false;
}

bool findDueTimer(WindowHandle filter, bool remove, Msg* msg) {
  uint32_t now = timeGetTime();
  for (auto& [handle, window] : windows) {
    if (filter != 0 && handle != filter) continue;
    if (window->destroying) continue;
    for (Timer& timer : window->timers) {
      if (pacedTimer(*window, timer)) {
        // A paced timer ignores dueMs; pacedTimerDue decides and is told whether the message is
        // really being taken.
        if (!pacedTimerDue(*window, remove)) continue;
        *msg = Msg{handle, WM_TIMER, timer.id, 0};
        return true;
      }
      // The signed difference survives the wrap of the 32-bit millisecond clock: with now 5 and
      // due 4294967290 it is 11, so the timer is due; with due 20 it is -15, not yet.
      if (int32_t(now - timer.dueMs) < 0) continue;
      // However late the loop is, one message per period: the next one is a
      // full period from now, never a burst to catch up.
      if (remove) timer.dueMs = now + timer.periodMs;
      *msg = Msg{handle, WM_TIMER, timer.id, 0};
      return true;
    }
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Table

WindowEntry* findWindow(WindowHandle handle) {
  // A window being destroyed is still found until its entry is erased, so callers that care must
  // check destroying. The pointer is good only until that erasure.
  auto found = windows.find(handle);
  return found == windows.end() ? nullptr : found->second.get();
}

bool isOurHandle(WindowHandle handle) { return handle > DESKTOP_WINDOW; }

// A snapshot, so a caller may create or destroy windows while walking it; each handle must be
// looked up again before use.
std::vector<WindowHandle> windowHandles() {
  std::vector<WindowHandle> handles;
  for (auto& entry : windows) handles.push_back(entry.first);
  return handles;
}

// A window counts as top-level when its parent has no entry in the table, which covers no parent,
// the desktop and foreign windows.
std::vector<WindowHandle> topLevelWindows() {
  std::vector<WindowHandle> handles;
  for (auto& [handle, window] : windows)
    if (!window->destroying && !findWindow(window->parent)) handles.push_back(handle);
  return handles;
}

void setLastError(std::string reason) { lastErrorText = std::move(reason); }
const char* lastError() { return lastErrorText.c_str(); }

// ---------------------------------------------------------------------------
// Classes and windows

bool RegisterClass(const WindowClass& windowClass) {
  if (!windowClass.name || !windowClass.proc) return false;
  // The first registration of a name stays; a second one changes nothing and returns false.
  return classes.emplace(windowClass.name, ClassEntry{windowClass.style, windowClass.proc}).second;
}

bool UnregisterClass(const char* name) { return name && classes.erase(name) > 0; }

// The entry has no handle or procedure yet and is not in the table; the caller completes and
// inserts it.
std::unique_ptr<WindowEntry> newWindowEntry(uint32_t exStyle, uint32_t style, int32_t x, int32_t y, int32_t width,
                                            int32_t height, WindowHandle parent) {
  auto window = std::make_unique<WindowEntry>();
  window->style = style;
  window->exStyle = exStyle;
  window->parent = parent;
  window->x = x;
  window->y = y;
  window->width = width;
  window->height = height;
  return window;
}

WindowHandle CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style, int32_t x,
                            int32_t y, int32_t width, int32_t height, WindowHandle parent, void* createParam) {
  (void)title;  // our windows are undecorated; there is nowhere to show it
  auto found = className ? classes.find(className) : classes.end();
  if (found == classes.end()) {
    setLastError(std::string("no window class \"") + (className ? className : "") + "\" is registered");
    return 0;
  }
  auto window = newWindowEntry(exStyle, style, x, y, width, height, parent);
  window->handle = nextHandle++;
  window->proc = found->second.proc;
  window->classStyle = found->second.style;
  if (!(window->classStyle & CS_NOSURFACE) && !createSurface(*window)) return 0;

  WindowHandle handle = window->handle;
  // Width and height are read back from the entry, after createSurface has had it, rather than
  // from the parameters.
  CreateStruct create{createParam, parent, style, exStyle, x, y, window->width, window->height};
  // The entry must be in the table before WM_CREATE, because SendMessage finds the procedure by
  // handle.
  windows.emplace(handle, std::move(window));
  windowOpened();
  if (SendMessage(handle, WM_CREATE, 0, LParam(&create)) == -1) {
    DestroyWindow(handle);
    // Set after DestroyWindow, so that nothing run during the destruction replaces this reason.
    setLastError("the window refused its creation");
    return 0;
  }
  WindowEntry* created = findWindow(handle);
  if (!created) return 0;  // destroyed by its own WM_CREATE
  SendMessage(handle, WM_SIZE, 0, MAKELPARAM(uint32_t(created->width), uint32_t(created->height)));
  // WM_SIZE may have destroyed the window too, so the earlier pointer can't be used.
  created = findWindow(handle);
  if (created && (style & WS_VISIBLE) && created->surface) showSurface(*created);
  return created ? handle : 0;
}

bool DestroyWindow(WindowHandle handle) {
  WindowEntry* window = findWindow(handle);
  if (!window) return false;
  // A procedure that destroys its window again from within WM_DESTROY ends here instead of
  // recursing.
  if (window->destroying) return true;
  // From here on the window gets no paint or timer messages and IsWindow denies it, yet
  // SendMessage still reaches it for WM_DESTROY.
  window->destroying = true;
  window->timers.clear();
  WindowHandle parent = window->parent;
  bool notifyParent = (window->style & WS_CHILD) != 0;

  // The parent hears of a child's end before the child's own WM_DESTROY,
  // unless the parent is itself on its way out.
  WindowEntry* parentWindow = findWindow(parent);
  if (notifyParent && parentWindow && !parentWindow->destroying)
    SendMessage(parent, WM_PARENTNOTIFY, MAKELPARAM(WM_DESTROY, 0), LParam(handle));
  SendMessage(handle, WM_DESTROY, 0, 0);
  // Children go after the parent's WM_DESTROY but before its entry is erased. Ending one child may
  // end others in the snapshot, hence the fresh lookup.
  for (WindowHandle child : windowHandles()) {
    WindowEntry* candidate = findWindow(child);
    if (candidate && candidate->parent == handle) DestroyWindow(child);
  }
  windows.erase(handle);  // frees the surface and any context left on it
  return true;
}

bool IsWindow(WindowHandle handle) {
  if (WindowEntry* window = findWindow(handle)) return !window->destroying;
  if (isOurHandle(handle) || handle == 0) return false;
  if (handle == DESKTOP_WINDOW) return true;
  // Handles below the desktop's can only be foreign windows, which need a real display to ask.
  if (!startVideo() || headlessVideo()) return false;
  return foreignWindowExists(handle, nullptr, nullptr);
}

bool GetClientRect(WindowHandle handle, Rect* rect) {
  *rect = Rect{};
  if (WindowEntry* window = findWindow(handle)) {
    rect->right = window->width;
    rect->bottom = window->height;
    return true;
  }
  if (handle == DESKTOP_WINDOW) {
    DevMode mode = currentDisplayMode();
    rect->right = int32_t(mode.width);
    rect->bottom = int32_t(mode.height);
    return true;
  }
  if (handle == 0 || isOurHandle(handle)) return false;
  int32_t width = 0, height = 0;
  if (!startVideo() || headlessVideo()) {
    setLastError("there is no X11 display to find window " + std::to_string(handle) + " on");
    return false;
  }
  if (!foreignWindowExists(handle, &width, &height)) return false;
  rect->right = width;
  rect->bottom = height;
  return true;
}

void SetWindowUserData(WindowHandle handle, void* data) {
  if (WindowEntry* window = findWindow(handle)) window->userData = data;
}

void* GetWindowUserData(WindowHandle handle) {
  WindowEntry* window = findWindow(handle);
  return window ? window->userData : nullptr;
}

// ---------------------------------------------------------------------------
// Messages

LResult SendMessage(WindowHandle handle, uint32_t message, WParam wParam, LParam lParam) {
  WindowEntry* window = findWindow(handle);
  // A queued message can outlive its window; dispatching it then ends here with 0.
  if (!window) return 0;
  // Only the procedure pointer is kept: the call may destroy the window.
  WindowProc proc = window->proc;
  return proc(handle, message, wParam, lParam);
}

bool PostMessage(WindowHandle handle, uint32_t message, WParam wParam, LParam lParam) {
  if (!findWindow(handle)) return false;
  posted.push_back(Msg{handle, message, wParam, lParam});
  return true;
}

void PostQuitMessage(int exitCode) {
  quitPending = true;
  quitCode = exitCode;
}

// Each source is tried only when those before it have nothing that matches. Without PM_REMOVE the
// message stays available and a timer stays due.
bool PeekMessage(Msg* msg, WindowHandle window, uint32_t filterMin, uint32_t filterMax, uint32_t remove) {
  gatherOutsideEvents();
  bool removing = (remove & PM_REMOVE) != 0;
  auto next = std::find_if(posted.begin(), posted.end(),
                           [&](const Msg& m) { return matches(m, window, filterMin, filterMax); });
  if (next != posted.end()) {
    *msg = *next;
    if (removing) posted.erase(next);
    return true;
  }
  // A quit belongs to no window, so a peek limited to one window doesn't see it.
  if (quitPending && window == 0 && matches(Msg{0, WM_QUIT, 0, 0}, 0, filterMin, filterMax)) {
    *msg = Msg{0, WM_QUIT, WParam(quitCode), 0};
    if (removing) quitPending = false;
    return true;
  }
  // The window is compared with itself here, so only the message range is tested; the find
  // function applies the window filter.
  if (matches(Msg{window, WM_PAINT, 0, 0}, window, filterMin, filterMax) && findInvalidWindow(window, msg)) return true;
  if (matches(Msg{window, WM_TIMER, 0, 0}, window, filterMin, filterMax) && findDueTimer(window, removing, msg))
    return true;
  return false;
}

LResult DispatchMessage(const Msg& msg) {
  if (msg.window == 0) return 0;
  return SendMessage(msg.window, msg.message, msg.wParam, msg.lParam);
}

LResult DefWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  (void)wParam;
  (void)lParam;
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_PAINT:
      // Validates the window, without which the same paint would be found at every peek.
      BeginPaint(window);
      EndPaint(window);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    default:
      return 0;
  }
}

int pumpMessages() {
  // A procedure that never validates its window would make paint endless; a
  // bound keeps the foreign main loop that calls us responsive regardless.
  constexpr int limit = 256;
  int dispatched = 0;
  Msg msg;
  // Peeking without removal first leaves a WM_QUIT pending for the loop that called.
  while (dispatched < limit && PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE) && msg.message != WM_QUIT) {
    PeekMessage(&msg, 0, 0, 0, PM_REMOVE);
    DispatchMessage(msg);
    ++dispatched;
  }
  return dispatched;
}

// ---------------------------------------------------------------------------
// Timers and paint

uintptr_t SetTimer(WindowHandle handle, uintptr_t id, uint32_t periodMs) {
  WindowEntry* window = findWindow(handle);
  if (!window || window->destroying) return 0;
  // The timer resolution the saver was designed against: shorter requests get
  // 10 ms, which is what keeps a 1 ms frame timer from spinning.
  uint32_t period = std::max<uint32_t>(periodMs, 10);
  Timer timer{id, period, timeGetTime() + period};
  // Setting an id again replaces its timer and restarts the period: 1 ms asked for at 1000 is due
  // at 1010.
  auto existing = std::find_if(window->timers.begin(), window->timers.end(), [&](const Timer& t) { return t.id == id; });
  if (existing != window->timers.end())
    *existing = timer;
  else
    window->timers.push_back(timer);
  return id;
}

bool KillTimer(WindowHandle handle, uintptr_t id) {
  WindowEntry* window = findWindow(handle);
  if (!window) return false;
  auto& timers = window->timers;
  auto before = timers.size();
  timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.id == id; }), timers.end());
  return timers.size() != before;
}

// The whole window is marked, whatever the rectangle; the paint comes from a later PeekMessage.
bool InvalidateRect(WindowHandle handle, const Rect* rect, bool erase) {
  (void)rect;
  (void)erase;
  WindowEntry* window = findWindow(handle);
  if (!window) return false;
  window->invalid = true;
  return true;
}

void BeginPaint(WindowHandle handle) {
  // Cleared before the drawing, so an InvalidateRect during it asks for another paint.
  if (WindowEntry* window = findWindow(handle)) window->invalid = false;
}

void EndPaint(WindowHandle handle) { (void)handle; }

void setOffscreenSink(WindowHandle parent, OffscreenSink sink, void* user) {
  WindowEntry* window = findWindow(parent);
  if (!window) return;
  window->sink = sink;
  window->sinkUser = user;
}
