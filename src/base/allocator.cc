#include "base/allocator.h"

#include <malloc.h>

namespace tavelin {

void tune_allocator() {
  // glibc's defaults move allocations above 32 MiB (dynamic threshold) to
  // their own mappings, returned to the kernel on every free.
  constexpr int kLarge = 512 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kLarge);
  mallopt(M_TRIM_THRESHOLD, kLarge);
}

}  // namespace tavelin
