// Whether the benchmarks run in their smoke mode (bench/run.sh --smoke):
// every step once, on small inputs, its figures printed but meaning
// nothing. A benchmark takes its sizes and rounds through `pick`, so that
// the smoke run walks the same path as the real one.
#pragma once

#include <cstdlib>
#include <cstring>

namespace bench {

inline bool smoke() {
  const char* v = std::getenv("TAVELIN_BENCH_SMOKE");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

template <typename T>
T pick(T full, T small) {
  return smoke() ? small : full;
}

}  // namespace bench
