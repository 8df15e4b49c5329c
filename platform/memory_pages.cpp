// Mapping a fresh block's pages in one system call.
#include "platform/platform.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
constexpr size_t pageSize = 4096;
constexpr size_t populateThreshold = 16 * 1024;

}  // namespace

void populatePages(void* data, size_t size) {
  if (size < populateThreshold) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + pageSize - 1) & ~uintptr_t(pageSize - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~uintptr_t(pageSize - 1);
  // A kernel without MADV_POPULATE_WRITE refuses it; the pages then fault one by one.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}
