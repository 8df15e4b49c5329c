// A private X server for windowed tests: Xvfb on a display number it picks
// itself, started once per test program and stopped at its end.
#pragma once

#include <sys/types.h>

#include <string>

struct XvfbServer {
  // Starts Xvfb with one screen of the given size; display stays empty when
  // it cannot be started. Does not touch the environment.
  explicit XvfbServer(const std::string& screen = "1280x1024x24");
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  void stop();

  std::string display;  // ":N"
  pid_t server = -1;
  int readyPipe = -1;
};
