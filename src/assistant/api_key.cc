#include "assistant/api_key.h"

namespace tavelin::assistant {

Result<std::optional<std::string>> get_api_key(CredentialStore& store) {
  auto stored = store.get(kApiKeyEntry);
  if (!stored.ok()) return err("The API key could not be read from the credential store: " + stored.error());
  // An empty entry (left by another program, say) is no key either.
  if (stored->has_value() && (*stored)->empty()) return std::optional<std::string>();
  return stored;
}

Status set_api_key(CredentialStore& store, std::string_view key) {
  if (key.empty()) {
    const Status removed = store.remove(kApiKeyEntry);
    if (!removed.ok()) return err("The API key could not be removed from the credential store: " + removed.error());
    return Status::Ok();
  }
  const Status stored = store.set(kApiKeyEntry, key);
  if (!stored.ok()) return err("The API key could not be stored in the credential store: " + stored.error());
  return Status::Ok();
}

}  // namespace tavelin::assistant
