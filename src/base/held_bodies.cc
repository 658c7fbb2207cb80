// Eviction runs in `hold` only: readers never change what is kept, so a
// page that reads a body twice (the viewer, then the raw view) finds it
// both times.
#include "base/held_bodies.h"

#include "base/ids.h"

namespace tavelin {

std::string HeldBodies::hold(std::string body) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  std::string handle = random_token();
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
