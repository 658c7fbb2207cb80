/*
 * Builds a 32-character lowercase hex token from four draws of a per-thread random_device, lowest
 * nibble of each word first.
 */
#include "shell/tokens.h"

#include <random>

namespace tavelin::shell {

std::string random_token() {
  static thread_local std::random_device device;
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (int word = 0; word < 4; ++word) {
    uint32_t bits = device();
    for (int nibble = 0; nibble < 8; ++nibble) {
      out.push_back(kHex[bits & 0xF]);
      bits >>= 4;
    }
  }
  return out;
}

}  // namespace tavelin::shell
