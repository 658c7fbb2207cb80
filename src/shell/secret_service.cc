// libsecret calls behind SecretServiceStore. The synchronous calls run
// their own main context, so they work from any thread while GTK owns the
// default one.
#include "shell/secret_service.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace tavelin::shell {

// How long one call of the store may wait for the service, its first probe
// included. A service started on demand that never comes up (or a keyring
// waiting on a prompt) would otherwise hold the call for the bus's 25 s.
constexpr std::chrono::milliseconds kServiceWait{1000};
constexpr const char* kNoAnswer = "the Secret Service did not answer within 1 s";

// Cancels its cancellable once the wait has run out, unless it is gone
// first; libsecret's calls then return at once with G_IO_ERROR_CANCELLED.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds wait)
      : cancellable_(g_cancellable_new()), timer_([this, wait] {
          std::unique_lock lock(mu_);
          if (!done_cv_.wait_for(lock, wait, [this] { return done_; })) g_cancellable_cancel(cancellable_);
        }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    done_cv_.notify_all();
    timer_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool expired() const { return g_cancellable_is_cancelled(cancellable_); }

 private:
  GCancellable* const cancellable_;
  std::mutex mu_;
  std::condition_variable done_cv_;
  bool done_ = false;  // guarded by mu_
  std::thread timer_;
};

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "app.tavelin.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

std::string message_of(GError* e) { return e && e->message ? e->message : "unknown error"; }

// The reason of a failed call: the deadline's when it ran out.
std::string failure_of(GError* e, const Deadline& deadline) {
  return deadline.expired() ? std::string(kNoAnswer) : message_of(e);
}

// Without an address GLib would try to start a bus of its own (through
// dbus-launch when a display is set), which outlives the program; a
// session without a bus has no Secret Service to find anyway.
bool session_bus_configured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

// Why the default keyring cannot be used without a prompt, or "" when it
// can. `reachable` tells whether a service answered at all.
std::string default_keyring_problem(const Deadline& deadline, bool& reachable) {
  reachable = false;
  GError* raw = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable(), &raw);
  ErrorPtr error(raw);
  if (!service) {
    if (deadline.expired()) {
      reachable = true;  // it may yet answer, and hold what it held
      return kNoAnswer;
    }
    return "no Secret Service: " + message_of(error.get());
  }
  raw = nullptr;
  SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_NONE, deadline.cancellable(), &raw);
  error.reset(raw);
  g_object_unref(service);
  reachable = true;
  if (!collection) {
    if (deadline.expired()) return kNoAnswer;
    return error ? "no default keyring: " + message_of(error.get()) : "no default keyring";
  }
  const bool locked = secret_collection_get_locked(collection);
  g_object_unref(collection);
  return locked ? "the default keyring is locked" : "";
}

// Whether the service holds an item under `key` in any keyring, locked ones
// included: a search that neither unlocks nor loads secrets asks nothing
// of the user. The reason when the search failed.
Result<bool> holds_item(const std::string& key, const Deadline& deadline) {
  GError* raw = nullptr;
  GList* items = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, deadline.cancellable(), &raw, "key",
                                             key.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return err(failure_of(error.get(), deadline));
  const bool found = items != nullptr;
  g_list_free_full(items, g_object_unref);
  return found;
}

}  // namespace

void SecretServiceStore::fall_back(const std::string& reason) {
  if (fallback_.exchange(true)) return;
  reason_ = reason;
  std::fprintf(stderr, "tavelin: secrets are kept in memory for this session (%s)\n", reason.c_str());
}

bool SecretServiceStore::usable(const Deadline& deadline) {
  if (fallback_.load()) return false;
  if (probed_) return true;
  probed_ = true;
  if (!session_bus_configured()) {
    fall_back("no session bus");
    return false;
  }
  const std::string problem = default_keyring_problem(deadline, reachable_);
  if (!problem.empty()) {
    fall_back(problem);
    return false;
  }
  return true;
}

Result<std::optional<std::string>> SecretServiceStore::get(std::string_view key) {
  {
    std::lock_guard lock(mu_);
    const Deadline deadline(kServiceWait);
    if (usable(deadline)) {
      const std::string k(key);
      GError* raw = nullptr;
      SecretValue* value =
          secret_password_lookup_binary_sync(schema(), deadline.cancellable(), &raw, "key", k.c_str(), nullptr);
      ErrorPtr error(raw);
      if (!error) {
        if (!value) return std::optional<std::string>();
        gsize size = 0;
        const gchar* bytes = secret_value_get(value, &size);
        std::string secret(bytes ? bytes : "", bytes ? size : 0);
        secret_value_unref(value);
        return std::optional<std::string>(std::move(secret));
      }
      if (value) secret_value_unref(value);
      fall_back("lookup failed: " + failure_of(error.get(), deadline));
    }
  }
  return memory_.get(key);
}

Status SecretServiceStore::set(std::string_view key, std::string_view secret) {
  {
    std::lock_guard lock(mu_);
    const Deadline deadline(kServiceWait);
    if (usable(deadline)) {
      const std::string k(key);
      const std::string label = "Tavelin: " + k;
      SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
      GError* raw = nullptr;
      const gboolean stored =
          secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                            deadline.cancellable(), &raw, "key", k.c_str(), nullptr);
      secret_value_unref(value);
      ErrorPtr error(raw);
      if (stored) return Status::Ok();
      fall_back("store failed: " + failure_of(error.get(), deadline));
    }
  }
  return memory_.set(key, secret);
}

Status SecretServiceStore::remove(std::string_view key) {
  const std::string k(key);
  std::lock_guard lock(mu_);
  const Deadline deadline(kServiceWait);
  if (usable(deadline)) {
    GError* raw = nullptr;
    (void)secret_password_clear_sync(schema(), deadline.cancellable(), &raw, "key", k.c_str(), nullptr);
    ErrorPtr error(raw);
    // FALSE without an error: there was nothing to remove.
    if (!error) return memory_.remove(key);
    // The item may still be in the keyring: say so instead of pretending
    // the secret is gone.
    return err("Failed to remove the secret from the keyring: " + failure_of(error.get(), deadline));
  }
  (void)memory_.remove(key);
  // Fallen back with a service there (a locked keyring, one that stopped
  // answering): an item stored while it was usable may still be in it, and
  // would be found again at the next start.
  if (!reachable_) return Status::Ok();
  auto held = holds_item(k, deadline);
  if (!held.ok()) return err("Failed to remove the secret from the keyring: " + held.error());
  if (held.value()) {
    return err("Failed to remove the secret from the keyring: " + reason_ + "; unlock it and try again");
  }
  return Status::Ok();
}

}  // namespace tavelin::shell
