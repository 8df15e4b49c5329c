// The second base of the mode objects that the configuration start-up
// creates: the mode's modal configuration dialog.
#pragma once

#include "platform/platform.h"

class Configurable {
public:
  // Runs the dialog, owned by parent (0: no owner); true when it ended with
  // OK. instance is unused on Linux and kept for the dialog's signature.
  virtual bool configure(void* instance, WindowHandle parent) = 0;

protected:
  ~Configurable() = default;
};
