// SecretServiceStore: the credential store of the Linux desktop, the
// freedesktop Secret Service (GNOME Keyring, KWallet and others) reached
// through libsecret.
//
// Each secret is one item of the user's default keyring, labelled
// "Tavelin: {key}" and found by the attributes of the schema
// "app.tavelin.Secret" (attribute "key"). Secrets are stored as bytes, so
// they come back exactly as given.
//
// Where no Secret Service answers — no session bus, no service on it, no
// default keyring, a locked one, or a service that does not answer within
// about a second (one started on demand that never comes up) — the store
// falls back to memory for the rest of the process: secrets then last for
// the session only, and are never written anywhere else. No call waits for
// the service longer than that second. It never asks the user to unlock a
// keyring (an unlock prompt from a worker thread could wait forever on a
// desktop without a prompter); a locked keyring counts as no service. The
// first fallback writes one line to standard error naming the reason,
// never a secret.
//
// Thread-safe. Calls block on D-Bus round trips, so they belong on worker
// threads, never on the main loop.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "base/credential_store.h"

namespace tavelin::shell {

class Deadline;  // a bound on one call's wait for the service

class SecretServiceStore final : public CredentialStore {
 public:
  SecretServiceStore() = default;

  Result<std::optional<std::string>> get(std::string_view key) override;
  Status set(std::string_view key, std::string_view secret) override;
  // After a fallback with a service present (a locked keyring, say), fails
  // when the keyring still holds an item under `key`, or when that cannot
  // be told: the secret would come back at the next start.
  Status remove(std::string_view key) override;

  // True once the store has fallen back to memory.
  bool in_memory() const { return fallback_.load(); }
  // Until the first call has probed the service, a store that may yet fall back.
  bool lasting() const override { return !in_memory(); }

 private:
  // Returns false (and switches to memory) when the service is not usable
  // within `deadline`.
  bool usable(const Deadline& deadline);
  void fall_back(const std::string& reason);

  std::mutex mu_;  // serialises the service calls and the first probe
  bool probed_ = false;  // guarded by mu_
  bool reachable_ = false;  // guarded by mu_; a service answered the probe, or might yet
  std::string reason_;      // guarded by mu_; why the store fell back
  std::atomic<bool> fallback_{false};
  MemoryCredentialStore memory_;
};

}  // namespace tavelin::shell
