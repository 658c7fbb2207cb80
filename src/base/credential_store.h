// CredentialStore: where the program keeps secrets (the sync sign-in token,
// the assistant's API key), one text per key.
//
// The desktop build keeps them in the platform's credential store; the
// in-memory store below serves tests and the case where the platform has
// none, so a secret then lasts for the session only. Nothing here ever
// writes a secret to a file, the database or a log line.
//
// Implementations are thread-safe; platform ones may block (a D-Bus round
// trip), so callers use them from worker threads, never the main loop.
//
// The interface lives here, below the layers, because the sync and the
// assistant subsystems keep secrets through it while the desktop shell
// implements it (src/shell/secret_service.h) and the application hands the
// one to the other; none of them may reach a sibling.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavelin {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The secret stored under `key`, std::nullopt when there is none, or the
  // store's error text.
  virtual Result<std::optional<std::string>> get(std::string_view key) = 0;
  // Stores `secret` under `key`, replacing what was there.
  virtual Status set(std::string_view key, std::string_view secret) = 0;
  // Removes `key`; removing a key that is not there succeeds.
  virtual Status remove(std::string_view key) = 0;
  // True while what `set` stores outlasts this process; a store that
  // cannot tell says false, so that no earlier copy is dropped for it.
  virtual bool lasting() const { return false; }
};

// Keeps secrets in this process's memory only.
class MemoryCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(std::string_view key) override {
    std::lock_guard lock(mu_);
    auto it = secrets_.find(std::string(key));
    if (it == secrets_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Status set(std::string_view key, std::string_view secret) override {
    std::lock_guard lock(mu_);
    secrets_[std::string(key)] = std::string(secret);
    return Status::Ok();
  }
  Status remove(std::string_view key) override {
    std::lock_guard lock(mu_);
    secrets_.erase(std::string(key));
    return Status::Ok();
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::string> secrets_;  // guarded by mu_
};

}  // namespace tavelin
