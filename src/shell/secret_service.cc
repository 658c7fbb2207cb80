// libsecret calls behind SecretServiceStore. The synchronous calls run
// their own main context, so they work from any thread while GTK owns the
// default one.
#include "shell/secret_service.h"

#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace tavelin::shell {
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

// Why the default keyring cannot be used without a prompt, or "" when it can.
std::string default_keyring_problem() {
  GError* raw = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw);
  ErrorPtr error(raw);
  if (!service) return "no Secret Service: " + message_of(error.get());
  raw = nullptr;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw);
  error.reset(raw);
  g_object_unref(service);
  if (!collection) return error ? "no default keyring: " + message_of(error.get()) : "no default keyring";
  const bool locked = secret_collection_get_locked(collection);
  g_object_unref(collection);
  return locked ? "the default keyring is locked" : "";
}

}  // namespace

void SecretServiceStore::fall_back(const std::string& reason) {
  if (fallback_.exchange(true)) return;
  std::fprintf(stderr, "tavelin: secrets are kept in memory for this session (%s)\n", reason.c_str());
}

bool SecretServiceStore::usable() {
  if (fallback_.load()) return false;
  if (probed_) return true;
  probed_ = true;
  if (!session_bus_configured()) {
    fall_back("no session bus");
    return false;
  }
  const std::string problem = default_keyring_problem();
  if (!problem.empty()) {
    fall_back(problem);
    return false;
  }
  return true;
}

Result<std::optional<std::string>> SecretServiceStore::get(std::string_view key) {
  {
    std::lock_guard lock(mu_);
    if (usable()) {
      const std::string k(key);
      GError* raw = nullptr;
      SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &raw, "key", k.c_str(), nullptr);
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
      fall_back("lookup failed: " + message_of(error.get()));
    }
  }
  return memory_.get(key);
}

Status SecretServiceStore::set(std::string_view key, std::string_view secret) {
  {
    std::lock_guard lock(mu_);
    if (usable()) {
      const std::string k(key);
      const std::string label = "Tavelin: " + k;
      SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
      GError* raw = nullptr;
      const gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                                value, nullptr, &raw, "key", k.c_str(), nullptr);
      secret_value_unref(value);
      ErrorPtr error(raw);
      if (stored) return Status::Ok();
      fall_back("store failed: " + message_of(error.get()));
    }
  }
  return memory_.set(key, secret);
}

Status SecretServiceStore::remove(std::string_view key) {
  {
    std::lock_guard lock(mu_);
    if (usable()) {
      const std::string k(key);
      GError* raw = nullptr;
      (void)secret_password_clear_sync(schema(), nullptr, &raw, "key", k.c_str(), nullptr);
      ErrorPtr error(raw);
      // FALSE without an error: there was nothing to remove.
      if (!error) return memory_.remove(key);
      // The item may still be in the keyring: say so instead of pretending
      // the secret is gone.
      return err("Failed to remove the secret from the keyring: " + message_of(error.get()));
    }
  }
  return memory_.remove(key);
}

}  // namespace tavelin::shell
