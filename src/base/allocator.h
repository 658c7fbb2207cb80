// Process-wide allocator settings, applied once at start, and the backing
// of single large buffers.
#pragma once

#include <cstddef>

namespace tavelin {

// Keeps large buffers (multi-megabyte answers and bodies) in the heap and
// keeps freed heap memory mapped, so that the next large answer reuses
// pages instead of faulting in fresh ones; on these machines first-touch
// faults cost about 4 ms per megabyte. Call before any thread starts.
void tune_allocator();

// Backs the buffer [data, data + size), allocated but not yet written, in
// 2 MiB pages where the kernel gives them for the asking (one fault for
// 2 MiB instead of 512), and faults it in with up to `threads` threads side
// by side (0: left to the buffer's first writes, as when the threads that
// fill it are many already). Fresh memory is the dearest part of filling a
// buffer of hundreds of megabytes here, and one thread faulting it in is
// slower than several. The contents are left as they are; where the kernel
// cannot do either, the first writes fault the buffer in as before.
void back_large_buffer(void* data, size_t size, size_t threads);

}  // namespace tavelin
