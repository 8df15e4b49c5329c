// Feeds arbitrary ~/.xscreensaver texts to the programs-list editor: after
// install every entry the user had reads as before plus ours, after
// uninstall the list is the user's again, and no other setting changes.
#include "tests/support/programs_edit_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string fault = programsEditFault(text);
  if (!fault.empty()) {
    std::fprintf(stderr, "programs list editor: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
