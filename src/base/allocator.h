// Process-wide allocator settings, applied once at start.
#pragma once

namespace tavelin {

// Keeps large buffers (multi-megabyte answers and bodies) in the heap and
// keeps freed heap memory mapped, so that the next large answer reuses
// pages instead of faulting in fresh ones; on these machines first-touch
// faults cost about 4 ms per megabyte. Call before any thread starts.
void tune_allocator();

}  // namespace tavelin
