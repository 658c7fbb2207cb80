// HeldBodies: response bodies kept on the native side under a handle, so
// that a body of many megabytes reaches the window's page as bytes through
// the private scheme instead of inside a command's JSON answer, and the
// history write can name it instead of uploading it again.
//
// Bounded: the newest `max_entries` bodies are kept while their sizes sum
// to at most `max_bytes`; older ones are dropped at the next `hold`. The
// newest body is always kept, whatever its size, so the answer that just
// named it can always be read. A dropped or never-issued handle finds
// nothing (`find` answers nullptr, `get` the error of
// `unknown_body_message`).
//
// Thread-safe: every member takes the one mutex. Bodies are shared, not
// copied: a body being served or written stays alive after it is dropped
// here until its last reader lets go.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavelin {

class HeldBodies {
 public:
  struct Limits {
    size_t max_entries = 8;
    size_t max_bytes = size_t{512} << 20;
  };
  HeldBodies() : HeldBodies(Limits{}) {}
  explicit HeldBodies(Limits limits) : limits_(limits) {}
  HeldBodies(const HeldBodies&) = delete;
  HeldBodies& operator=(const HeldBodies&) = delete;

  // Keeps `body` and answers its handle: 32 lower-case hex digits from the
  // system's random source, so a handle cannot be guessed.
  std::string hold(std::string body);

  // The body held under `handle`, or nullptr.
  std::shared_ptr<const std::string> find(std::string_view handle) const;

  // As find, with the error of unknown_body_message for a handle that names
  // nothing.
  Result<std::shared_ptr<const std::string>> get(std::string_view handle) const;

  size_t count() const;
  size_t bytes() const;

 private:
  struct Entry {
    std::string handle;
    std::shared_ptr<const std::string> body;
  };
  const Limits limits_;
  mutable std::mutex mu_;
  std::deque<Entry> entries_;  // oldest first; guarded by mu_
  size_t bytes_ = 0;           // guarded by mu_
};

// "Response body {handle} is no longer held": the body was dropped for
// newer ones, or the handle never named one.
std::string unknown_body_message(std::string_view handle);

}  // namespace tavelin
