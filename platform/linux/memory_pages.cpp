// Mapping a fresh block's pages in one system call, and a heap whose large
// blocks fault in by the huge page.
#include "platform/platform.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
constexpr size_t pageSize = 4096;
constexpr size_t populateThreshold = 16 * 1024;
constexpr uintptr_t hugePageSize = 2 << 20;
constexpr int heapStep = 256 << 20;

}  // namespace

void populatePages(void* data, size_t size) {
  if (size < populateThreshold) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + pageSize - 1) & ~uintptr_t(pageSize - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~uintptr_t(pageSize - 1);
  // A kernel without MADV_POPULATE_WRITE refuses it; the pages then fault one by one.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

uint64_t physicalMemoryBytes() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long size = sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) : 0;
}

void prepareHeap() {
  // Every thread allocates from the one main heap, blocks up to 32 MiB come
  // from it rather than from a mapping of their own, and what is freed stays
  // for the next block instead of going back to the system to be faulted in
  // again.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_TOP_PAD, heapStep);
  // One growth now, by the whole step, which is then marked for huge pages:
  // the blocks allocated after it fault in 2 MiB at a time (where the
  // system's transparent huge pages allow it; else nothing changes). The
  // block is larger than what the heap holds free at start-up, so the heap
  // must grow; it is never written, so it costs no memory.
  uintptr_t before = reinterpret_cast<uintptr_t>(sbrk(0));
  void* volatile grow = std::malloc(16 << 20);  // volatile: the pair must not be optimised away
  uintptr_t after = reinterpret_cast<uintptr_t>(sbrk(0));
  uintptr_t begin = (before + hugePageSize - 1) & ~(hugePageSize - 1);
  if (after > begin + hugePageSize) madvise(reinterpret_cast<void*>(begin), after - begin, MADV_HUGEPAGE);
  std::free(grow);
}
