// Windows offers no call that maps a fresh block's pages ahead of the writes
// that fill it: the pages fault in as loading writes them.
#include "platform/platform.h"

void populatePages(void*, size_t) {}

// The Windows heap manages its own growth.
void prepareHeap() {}
