// ASCII case folding for protocol words (header names, charset labels):
// only A to Z change; every other byte, those of UTF-8 sequences included,
// stays as it is. Pure; safe from any thread.
#pragma once

namespace tavelin {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace tavelin
