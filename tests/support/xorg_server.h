// Xorg with the dummy video driver for tests that need several monitors or
// real display mode changes: one RandR output per XorgOutput (DUMMY0 first,
// and primary), started through tests/support/xorg-dummy, which shell tests
// use too, and stopped at the end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct XorgOutput {
  std::string mode = "1920x1080";  // WxH, the mode the output starts in
  int32_t x = 0;
  int32_t y = 0;
  std::vector<std::string> extraModes;  // WxH, further modes the monitor offers
};

struct XorgServer {
  // Starts the server; display stays empty when it cannot be started (the
  // reason went to standard error). Does not touch the environment.
  explicit XorgServer(std::vector<XorgOutput> outputs);
  ~XorgServer();
  XorgServer(const XorgServer&) = delete;
  XorgServer& operator=(const XorgServer&) = delete;

  void stop();

  std::string display;  // ":N"
  pid_t server = -1;
};
