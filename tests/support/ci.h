// What the test environment owes a run in CI.
#pragma once

#include <gtest/gtest.h>

// True when CI is set (to anything but "" or "false"): the run must have the
// test displays and daemons that scripts/install-deps installs.
bool ciRequiresTestEnvironment();

// A test that cannot have its display server (Xvfb, Xorg's dummy driver,
// sway) or daemon skips on a developer's machine, and fails in CI, where a
// run that lost its displays must not pass. Returns from the test or
// fixture method, as GTEST_SKIP does.
#define SKIP_OR_FAIL_IN_CI(reason)                                                          \
  do {                                                                                      \
    if (ciRequiresTestEnvironment()) GTEST_FAIL() << (reason) << " (required when CI is set)"; \
    GTEST_SKIP() << (reason);                                                               \
  } while (0)
