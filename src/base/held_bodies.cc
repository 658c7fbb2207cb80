// Eviction runs in `hold` only: readers never change what is kept, so a
// page that reads a body twice (the viewer, then the raw view) finds it
// both times.
#include "base/held_bodies.h"

#include <cstdint>
#include <random>

namespace tavelin {
namespace {

std::string random_handle() {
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

}  // namespace

std::string HeldBodies::hold(std::string body) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  std::string handle = random_handle();
  std::lock_guard lock(mu_);
  bytes_ += shared->size();
  entries_.push_back(Entry{handle, std::move(shared)});
  while (entries_.size() > 1 && (entries_.size() > limits_.max_entries || bytes_ > limits_.max_bytes)) {
    bytes_ -= entries_.front().body->size();
    entries_.pop_front();
  }
  return handle;
}

std::shared_ptr<const std::string> HeldBodies::find(std::string_view handle) const {
  std::lock_guard lock(mu_);
  for (const Entry& e : entries_) {
    if (e.handle == handle) return e.body;
  }
  return nullptr;
}

Result<std::shared_ptr<const std::string>> HeldBodies::get(std::string_view handle) const {
  std::shared_ptr<const std::string> body = find(handle);
  if (!body) return err(unknown_body_message(handle));
  return body;
}

size_t HeldBodies::count() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

size_t HeldBodies::bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

std::string unknown_body_message(std::string_view handle) {
  return "Response body " + std::string(handle) + " is no longer held";
}

}  // namespace tavelin
