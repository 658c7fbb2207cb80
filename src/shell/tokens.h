// Single-use tokens: a value kept under a random name until it is taken
// once. The bridge keeps large answers under them until the page fetches
// them, and pending calls until the page POSTs their arguments.
//
// Thread-safe: every member takes the store's mutex. Entries not taken
// within `lifetime` are dropped at the next put, so an abandoned transfer
// does not hold its memory for the life of the process.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/ids.h"

namespace tavelin::shell {

using tavelin::random_token;

template <class T>
class TokenStore {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TokenStore(Clock::duration lifetime = std::chrono::minutes(5)) : lifetime_(lifetime) {}

  std::string put(T value) {
    std::string token = random_token();
    std::lock_guard lock(mu_);
    const auto now = Clock::now();
    for (auto it = entries_.begin(); it != entries_.end();) {
      it = now - it->second.created > lifetime_ ? entries_.erase(it) : std::next(it);
    }
    entries_.emplace(token, Entry{std::move(value), now});
    return token;
  }

  // The value and its removal; nullopt for an unknown or used token.
  std::optional<T> take(std::string_view token) {
    std::lock_guard lock(mu_);
    auto it = entries_.find(std::string(token));
    if (it == entries_.end()) return std::nullopt;
    T value = std::move(it->second.value);
    entries_.erase(it);
    return value;
  }

  size_t size() const {
    std::lock_guard lock(mu_);
    return entries_.size();
  }

 private:
  struct Entry {
    T value;
    Clock::time_point created;
  };
  const Clock::duration lifetime_;
  mutable std::mutex mu_;
  std::map<std::string, Entry> entries_;  // guarded by mu_
};

}  // namespace tavelin::shell
