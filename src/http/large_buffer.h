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
#include <string>

namespace tavelin::http {

// Reserves at least `capacity` bytes in `s` (never shrinks), advising huge
// pages for a large new allocation before any of it is touched.
void reserve_large(std::string& s, size_t capacity);

// Appends `n` bytes to `s`, growing the capacity by doubling through
// reserve_large.
void append_growing(std::string& s, const char* data, size_t n);

}  // namespace tavelin::http
