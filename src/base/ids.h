// Identifiers and timestamps shared by every record.
#pragma once

#include <cstdint>
#include <string>

namespace tavelin {

// A random version-4 UUID in lower-case hyphenated form (36 characters),
// from the kernel's random source. Thread-safe.
std::string new_uuid_v4();

// Wall-clock milliseconds since the Unix epoch: whole seconds * 1000 plus
// nanoseconds / 1,000,000, the remainder dropped. A clock before the epoch
// gives 0.
int64_t now_ms();

// 32 lower-case hex digits from the system's random source, for names that
// must not be guessed (tokens, handles). Thread-safe.
std::string random_token();

}  // namespace tavelin
