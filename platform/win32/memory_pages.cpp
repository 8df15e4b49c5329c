// Windows offers no call that maps a fresh block's pages ahead of the writes
// that fill it: the pages fault in as loading writes them.
#include "platform/platform.h"

#include "platform/win32/windows_api.h"

void populatePages(void*, size_t) {}

uint64_t physicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

// The Windows heap manages its own growth.
void prepareHeap() {}
