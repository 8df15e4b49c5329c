// Preloaded into every player the tests start: its request for the idle
// priority is granted in name only. At its nice value the player gets next to no
// processor while other work keeps both cores busy, so what the tests see
// of its frames and log would depend on whatever else the machine runs.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int setpriority(__priority_which_t which, id_t who, int priority) noexcept {
  if (which == PRIO_PROCESS && priority > 0) return 0;
  return int(syscall(SYS_setpriority, int(which), who, priority));
}
