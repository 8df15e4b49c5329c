// Frame timers paced to the display on Windows. The system's timers wake on
// its tick (15.6 ms unless some process asks for finer), which gives about 64
// frames a second when a frame is quick and 32 when it is not, never in step
// with a 60 Hz display and never using a faster one. A timer that asks for
// less than a refresh is kept here instead: PeekMessage hands out its
// WM_TIMER once per refresh of the window's monitor, on a fixed cadence, and
// Sleep waits for it on a high-resolution waitable timer (Windows 10 1803 and
// later), or, where there is none, on a plain one with the system's timer
// period raised to 1 ms for as long as a paced timer runs.
#include "platform/win32/frame_timer.h"

#include "platform/frame_pacing.h"
#include "platform/system_clock.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

struct PacedTimer {
  HWND window = nullptr;
  UINT_PTR id = 0;
  FramePacing pacing;
};

std::vector<PacedTimer> paced;

// The displays are off, dimmed to nothing or asked to power down: nothing
// drawn shows. Windows that asked to hear of the console's display state.
bool displaysDark = false;
std::vector<std::pair<HWND, HPOWERNOTIFY>> displayNotices;

// GUID_CONSOLE_DISPLAY_STATE, which not every header set defines.
constexpr GUID consoleDisplayState = {0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};

// The one waitable timer, made when the first paced timer starts.
struct Waiter {
  HANDLE timer = nullptr;
  bool highResolution = false;
  bool periodRaised = false;  // timeBeginPeriod(1) in force, ours to end

  void start() {
    if (timer) return;
    timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    highResolution = timer != nullptr;
    if (!timer) timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  }
  // The finer system period only while a paced timer needs it, and only
  // where the waitable timer alone is not fine enough.
  void needPeriod(bool needed) {
    needed = needed && !highResolution;
    if (needed == periodRaised) return;
    if (needed)
      periodRaised = timeBeginPeriod(1) == TIMERR_NOERROR;
    else {
      timeEndPeriod(1);
      periodRaised = false;
    }
  }
  // A process that ends without its window closing in order (an exception,
  // exit) still gives the period back.
  ~Waiter() {
    needPeriod(false);
    if (timer) CloseHandle(timer);
  }
};

Waiter waiter;

// The refresh of the monitor the window is mostly on; 0 when unknown (the
// system's "default" rates 0 and 1 included).
uint32_t refreshRate(HWND window) {
  MONITORINFOEXW monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor)) return 0;
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  if (!EnumDisplaySettingsW(monitor.szDevice, ENUM_CURRENT_SETTINGS, &mode)) return 0;
  return mode.dmDisplayFrequency > 1 ? uint32_t(mode.dmDisplayFrequency) : 0;
}

// Windows that a dialog of ours holds (its embedded preview, its full-screen
// preview) run inside the system's modal loop, which never asks us for
// messages: their timers stay the system's.
bool runByOurLoop(HWND window) {
  HWND holder = GetParent(window);
  if (!holder) holder = GetWindow(window, GW_OWNER);
  return !(holder && isOwnDialog(holder));
}

std::vector<PacedTimer>::iterator find(HWND window, UINT_PTR id) {
  return std::find_if(paced.begin(), paced.end(), [&](const PacedTimer& t) { return t.window == window && t.id == id; });
}

void pacedTimersChanged() { waiter.needPeriod(!paced.empty()); }

void hearDisplayStateOf(HWND window) {
  for (const auto& notice : displayNotices)
    if (notice.first == window) return;
  if (HPOWERNOTIFY notice = RegisterPowerSettingNotification(window, &consoleDisplayState, DEVICE_NOTIFY_WINDOW_HANDLE))
    displayNotices.emplace_back(window, notice);
}

// WM_POWERBROADCAST's lParam is a pointer that any process may send, not
// only the system: read through a call that fails on a bad address instead
// of faulting.
bool readDisplayState(LPARAM lParam, DWORD* state) {
  struct {
    GUID setting;
    DWORD length;
    DWORD data;
  } copy{};
  SIZE_T read = 0;
  if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(lParam), &copy, sizeof copy, &read) ||
      read != sizeof copy)
    return false;
  if (!IsEqualGUID(copy.setting, consoleDisplayState) || copy.length < sizeof(DWORD)) return false;
  *state = copy.data;
  return true;
}

}  // namespace

bool startPacedTimer(HWND window, UINT_PTR id, uint32_t periodMs) {
  if (!IsWindow(window) || !runByOurLoop(window)) return false;
  FramePacing pacing;
  pacing.periodUs = refreshPeriodUs(refreshRate(window));
  if (uint64_t(periodMs) * 1000 >= pacing.periodUs) return false;
  waiter.start();
  if (!waiter.timer) return false;
  hearDisplayStateOf(window);
  // As the system's timers: the first one a period from now.
  pacing.dueUs = microsecondClock() + pacing.periodUs;
  auto existing = find(window, id);
  if (existing != paced.end())
    existing->pacing = pacing;
  else
    paced.push_back(PacedTimer{window, id, pacing});
  pacedTimersChanged();
  return true;
}

bool stopPacedTimer(HWND window, UINT_PTR id) {
  auto found = find(window, id);
  if (found == paced.end()) return false;
  paced.erase(found);
  pacedTimersChanged();
  return true;
}

void forgetPacedTimers(HWND window) {
  std::erase_if(paced, [&](const PacedTimer& t) { return t.window == window; });
  pacedTimersChanged();
  std::erase_if(displayNotices, [&](const auto& notice) {
    if (notice.first != window) return false;
    UnregisterPowerSettingNotification(notice.second);
    return true;
  });
}

void noteDisplayState(UINT message, WPARAM wParam, LPARAM lParam) {
  constexpr WPARAM powerSettingChange = 0x8013;  // PBT_POWERSETTINGCHANGE
  DWORD state = 0;
  if (message == WM_POWERBROADCAST && wParam == powerSettingChange && readDisplayState(lParam, &state)) {
    displaysDark = state != 1;  // 0 off, 2 dimmed, 1 on
  } else if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MONITORPOWER) {
    displaysDark = lParam == 1 || lParam == 2;  // low power or off; -1 is on
  } else if (message == WM_KEYDOWN || message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN ||
             message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN) {
    // Input wakes the displays, whether or not a notice says so.
    displaysDark = false;
  }
}

bool takePacedTimer(HWND filter, UINT filterMin, UINT filterMax, bool remove, MSG* msg) {
  bool wanted = (filterMin == 0 && filterMax == 0) || (WM_TIMER >= filterMin && WM_TIMER <= filterMax);
  if (!wanted) return false;
  if (displaysDark) return false;
  uint64_t now = microsecondClock();
  for (PacedTimer& timer : paced) {
    if ((filter && timer.window != filter) || !frameDue(timer.pacing, now)) continue;
    if (remove) {
      // Read each frame: a mode change or a move to another monitor
      // changes the rate.
      timer.pacing.periodUs = refreshPeriodUs(refreshRate(timer.window));
      frameStarted(timer.pacing, now);
    }
    *msg = MSG{};
    msg->hwnd = timer.window;
    msg->message = WM_TIMER;
    msg->wParam = timer.id;
    msg->time = DWORD(systemMilliseconds());
    return true;
  }
  return false;
}

void swapTimed(HWND window, uint64_t startUs, uint64_t endUs) {
  for (PacedTimer& timer : paced)
    if (timer.window == window) framePresented(timer.pacing, startUs, endUs);
}

void waitForFrame(uint32_t ms) {
  uint64_t now = microsecondClock();
  uint64_t wait = uint64_t(ms) * 1000;
  for (const PacedTimer& timer : paced) wait = std::min(wait, untilFrameDue(timer.pacing, now));
  if (paced.empty() || !waiter.timer) {
    ::Sleep(DWORD(ms));
    return;
  }
  if (displaysDark) {
    // No frames: only input, or the nap's end, wakes the loop.
    MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    return;
  }
  if (wait == 0) return;
  // In units of 100 ns, negative for "from now". Input that arrives
  // meanwhile ends the wait too: the loop takes it at once.
  LARGE_INTEGER due;
  due.QuadPart = -LONGLONG(wait * 10);
  if (!SetWaitableTimer(waiter.timer, &due, 0, nullptr, nullptr, FALSE)) {
    ::Sleep(DWORD(ms));
    return;
  }
  MsgWaitForMultipleObjectsEx(1, &waiter.timer, ms + 1, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

std::string pacingOf(HWND window) {
  auto found = std::find_if(paced.begin(), paced.end(), [&](const PacedTimer& t) { return t.window == window; });
  if (found == paced.end()) return "the system's timer";
  char text[160];
  std::snprintf(text, sizeof text, "once per refresh (%.0f Hz), %s", 1e6 / double(found->pacing.periodUs),
                waiter.highResolution ? "high-resolution waitable timer"
                                      : (waiter.periodRaised ? "waitable timer, timeBeginPeriod(1)" : "waitable timer"));
  return text;
}
