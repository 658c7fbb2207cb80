#include "base/allocator.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace tavelin {
namespace {

constexpr uintptr_t kLargePage = uintptr_t(2) << 20;

uintptr_t round_down(uintptr_t at, uintptr_t unit) { return at & ~(unit - 1); }
uintptr_t round_up(uintptr_t at, uintptr_t unit) { return round_down(at + unit - 1, unit); }

}  // namespace

void tune_allocator() {
  // glibc's defaults move allocations above 32 MiB (dynamic threshold) to
  // their own mappings, returned to the kernel on every free.
  constexpr int kLarge = 512 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kLarge);
  mallopt(M_TRIM_THRESHOLD, kLarge);
}

void back_large_buffer(void* data, size_t size, size_t threads) {
  if (size == 0) return;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t end = begin + size;
  // Only whole 2 MiB pages inside the buffer are asked for, so nothing
  // around it changes. The kernel may refuse (large pages off): then the
  // buffer is faulted in small pages, below or by its first writes.
  const uintptr_t large_begin = round_up(begin, kLargePage), large_end = round_down(end, kLargePage);
  if (large_end > large_begin) {
    madvise(reinterpret_cast<void*>(large_begin), large_end - large_begin, MADV_HUGEPAGE);
  }
  if (threads == 0) return;
  // Faulting in writable pages keeps what they hold, so the pages the
  // buffer shares at its ends are safe to include.
  const uintptr_t first = round_down(begin, page), last = round_up(end, page);
  const size_t parts = std::clamp<size_t>((last - first) / (8 * kLargePage), 1, threads);
  std::vector<uintptr_t> cut{first};
  for (size_t k = 1; k < parts; ++k) {
    const uintptr_t at = round_down(first + (last - first) / parts * k, kLargePage);
    if (at > cut.back()) cut.push_back(at);
  }
  cut.push_back(last);
  const auto fault_in = [&cut](size_t k) {
    // Refused by kernels before 5.14: the first writes fault the pages in.
    madvise(reinterpret_cast<void*>(cut[k]), cut[k + 1] - cut[k], MADV_POPULATE_WRITE);
  };
  std::vector<std::thread> started;
  for (size_t k = 1; k + 1 < cut.size(); ++k) {
    try {
      started.emplace_back(fault_in, k);
    } catch (const std::system_error&) {
      for (size_t j = k; j + 1 < cut.size(); ++j) fault_in(j);
      break;
    }
  }
  fault_in(0);
  for (std::thread& t : started) t.join();
}

}  // namespace tavelin
