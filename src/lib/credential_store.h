// PLACEHOLDER until the shared credential store header lands.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tavelin {

// get reports an absent name as an empty optional, not as an error. set and remove return a
// Status.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual Result<std::optional<std::string>> get(std::string_view name) = 0;
  virtual Status set(std::string_view name, std::string_view secret) = 0;
  virtual Status remove(std::string_view name) = 0;
};

// A single mutex guards the map, so concurrent calls on one store run one at a time.
class MemoryCredentialStore : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(std::string_view name) override {
    std::lock_guard lock(mu_);
    auto it = secrets_.find(std::string(name));
    if (it == secrets_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Status set(std::string_view name, std::string_view secret) override {
    std::lock_guard lock(mu_);
    // Setting a name that already exists overwrites its secret.
    secrets_[std::string(name)] = std::string(secret);
    return Status::Ok();
  }
  Status remove(std::string_view name) override {
    std::lock_guard lock(mu_);
    // Removing an absent name erases nothing and still returns Ok.
    secrets_.erase(std::string(name));
    return Status::Ok();
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::string> secrets_;
};

}  // namespace tavelin
