// Room for bodies of many megabytes.
//
// Filling a fresh buffer costs one page fault per 4 KiB page, and on
// virtual machines a fault costs microseconds: a 50 MB body paid more for
// its faults than for its transfer. Buffers of several megabytes therefore
// ask the kernel for transparent huge pages (one fault per 2 MiB), which it
// grants where they are enabled for advised memory and ignores elsewhere.
// Safe from any thread for distinct strings.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavelin::http {

// Reserves at least `capacity` bytes in `s` (never shrinks), advising huge
// pages for a large new allocation before any of it is touched.
void reserve_large(std::string& s, size_t capacity);

// Appends `n` bytes to `s`, growing the capacity by doubling through
// reserve_large.
void append_growing(std::string& s, const char* data, size_t n);

// A body as it is received, never more than `limit` bytes.
//
// When its length is known ahead (expect()), the body goes straight into
// the string it ends in. Otherwise pieces go into blocks mapped for this
// body alone, and take() joins them, unmapping each block once copied: the
// peak stays near the body's size plus one block, where a string grown by
// doubling would hold its old and new buffers at once, up to three times
// the body. Either way take() leaves room after the body for its JSON
// answer (see write_request_response).
//
// Throws std::bad_alloc when memory runs out. Not thread-safe.
class BodyBuffer {
 public:
  explicit BodyBuffer(size_t limit) : limit_(limit) {}
  BodyBuffer(BodyBuffer&&) noexcept = default;
  BodyBuffer& operator=(BodyBuffer&&) noexcept = default;

  // Room for a body announced as `length` bytes; ignored above the limit or
  // once bytes have arrived.
  void expect(size_t length);

  // Adds `bytes`; false, adding nothing, when the body would pass the limit.
  bool append(std::string_view bytes);

  size_t size() const { return size_; }

  // The body received so far; the buffer is empty afterwards.
  std::string take();

 private:
  struct Unmap {
    void operator()(char* block) const;
  };
  using Block = std::unique_ptr<char, Unmap>;

  size_t limit_;
  size_t size_ = 0;
  bool direct_ = false;
  std::string text_;          // when direct_
  std::vector<Block> blocks_;  // otherwise; all full but the last
};

}  // namespace tavelin::http
