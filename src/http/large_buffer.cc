// Huge-page advice for large string buffers. Only whole 2 MiB blocks inside
// the allocation are advised; the edges stay ordinary pages.
#include "http/large_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace tavelin::http {
namespace {

constexpr size_t kHugePage = 2u << 20;
// Below this the faults are too few to matter.
constexpr size_t kAdviseFrom = 4u << 20;
// Mapped whole, so a block's pages go back to the kernel as soon as it is
// copied out, whatever the allocator keeps.
constexpr size_t kBlock = 8u << 20;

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

void BodyBuffer::Unmap::operator()(char* block) const { munmap(block, kBlock); }

void BodyBuffer::expect(size_t length) {
  if (size_ > 0 || length > limit_) return;
  direct_ = true;
  reserve_large(text_, length + length / 16 + 65536);
}

bool BodyBuffer::append(std::string_view bytes) {
  if (bytes.size() > limit_ - size_) return false;
  if (direct_) {
    append_growing(text_, bytes.data(), bytes.size());
    size_ += bytes.size();
    return true;
  }
  while (!bytes.empty()) {
    const size_t used = size_ % kBlock;
    if (used == 0 && blocks_.size() * kBlock == size_) {
      void* mapped = mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped == MAP_FAILED) throw std::bad_alloc();
      advise_huge(mapped, kBlock);
      blocks_.emplace_back(static_cast<char*>(mapped));
    }
    const size_t n = std::min(bytes.size(), kBlock - used);
    std::memcpy(blocks_.back().get() + used, bytes.data(), n);
    size_ += n;
    bytes.remove_prefix(n);
  }
  return true;
}

std::string BodyBuffer::take() {
  std::string out;
  if (direct_) {
    out.swap(text_);
  } else {
    reserve_large(out, size_ + size_ / 16 + 65536);
    size_t left = size_;
    for (Block& block : blocks_) {
      const size_t n = std::min(left, kBlock);
      out.append(block.get(), n);
      left -= n;
      block.reset();
    }
    blocks_.clear();
  }
  size_ = 0;
  direct_ = false;
  return out;
}

}  // namespace tavelin::http
