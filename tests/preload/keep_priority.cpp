// Preloaded into every player the tests start: its request for idle
// scheduling is granted in name only. At SCHED_IDLE the player gets next to
// no processor while other work keeps both cores busy, so what the tests see
// of its frames and log would depend on whatever else the machine runs.
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int sched_setscheduler(pid_t pid, int policy, const struct sched_param* param) {
  if (policy == SCHED_IDLE) return 0;
  return int(syscall(SYS_sched_setscheduler, pid, policy, param));
}
