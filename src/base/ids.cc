/*
 * Random identifiers and timestamps: new_uuid_v4 formats 16 bytes from getrandom as a hyphenated
 * UUID, random_token turns four words from a per-thread random_device into hex, and now_ms reads
 * the real-time clock.
 */
#include "base/ids.h"

#include <sys/random.h>

#include <ctime>
#include <random>

namespace tavelin {

std::string new_uuid_v4() {
  unsigned char b[16];
  size_t got = 0;
  while (got < sizeof b) {
    // getrandom may return fewer bytes than asked, so the loop reads on into the rest; a failure
    // leaves got short for the fallback below.
    const ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof b) {
    // getrandom cannot fail on a supported kernel; keep ids unique anyway.
    std::random_device rd;
    for (auto& c : b) c = static_cast<unsigned char>(rd());
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0xF]);
  }
  return out;
}

int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string random_token() {
  static thread_local std::random_device device;
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (int word = 0; word < 4; ++word) {
    uint32_t bits = device();
    // Lowest nibble first: 8 digits per word, and 4 words make the 32.
    for (int nibble = 0; nibble < 8; ++nibble) {
      out.push_back(kHex[bits & 0xF]);
      bits >>= 4;
    }
  }
  return out;
}

}  // namespace tavelin
