#include "base/allocator.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavelin {
namespace {

// Backing keeps what the buffer and its neighbours hold, whatever its
// alignment and size, and leaves it writable to the last byte.
TEST(BackLargeBuffer, KeepsTheContentsAndLeavesItWritable) {
  constexpr size_t kMiB = size_t(1) << 20;
  struct Case {
    size_t offset, size, threads;
  } cases[] = {
      {0, 0, 4},           {1, 1, 1},           {4095, 2, 2},           {17, 3 * kMiB + 5, 1},
      {0, 4 * kMiB, 8},    {12345, 40 * kMiB + 1, 4}, {3 * kMiB - 1, 20 * kMiB, 64}, {4096, 9 * kMiB, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", size " << c.size << ", threads " << c.threads);
    const size_t whole = c.offset + c.size + 8192;
    void* mapped = mmap(nullptr, whole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    const std::unique_ptr<void, std::function<void(void*)>> unmap(mapped, [whole](void* p) { munmap(p, whole); });
    auto* bytes = static_cast<unsigned char*>(mapped);
    const auto pattern = [](size_t i) { return static_cast<unsigned char>(i * 131 + 7); };
    // Written before: the byte before the buffer, a stretch at its start,
    // its last byte and the byte after it.
    const size_t written[] = {c.offset ? c.offset - 1 : 0, c.offset, c.offset + c.size / 2, c.offset + c.size, whole - 1};
    for (size_t at : written) bytes[at] = pattern(at);
    back_large_buffer(bytes + c.offset, c.size, c.threads);
    for (size_t at : written) EXPECT_EQ(bytes[at], pattern(at)) << "at " << at;
    for (size_t i = 0; i < c.size; i += 4093) bytes[c.offset + i] ^= 0xFF;
    for (size_t i = 0; i < c.size; i += 4093) {
      const size_t at = c.offset + i;
      const bool was_written = at == written[0] || at == written[1] || at == written[2];
      ASSERT_EQ(bytes[at], static_cast<unsigned char>((was_written ? pattern(at) : 0) ^ 0xFF)) << "at " << at;
    }
  }
}

}  // namespace
}  // namespace tavelin
