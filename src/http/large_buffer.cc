// Huge-page advice for large string buffers. Only whole 2 MiB blocks inside
// the allocation are advised; the edges stay ordinary pages.
#include "http/large_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace tavelin::http {
namespace {

constexpr size_t kHugePage = 2u << 20;
// Below this the faults are too few to matter.
constexpr size_t kAdviseFrom = 4u << 20;

void advise_huge(void* data, size_t size) {
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (last <= first) return;
  // Advice only: a kernel without huge pages refuses, and nothing changes.
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void reserve_large(std::string& s, size_t capacity) {
  if (capacity <= s.capacity()) return;
  if (capacity < kAdviseFrom) {
    s.reserve(capacity);
    return;
  }
  // The advice must come before the old content is copied in, or the pages
  // it touches are already ordinary ones.
  std::string grown;
  grown.reserve(capacity);
  advise_huge(grown.data(), grown.capacity());
  grown.append(s);
  s.swap(grown);
}

void append_growing(std::string& s, const char* data, size_t n) {
  if (s.size() + n > s.capacity()) reserve_large(s, std::max(s.size() + n, s.capacity() * 2));
  s.append(data, n);
}

}  // namespace tavelin::http
