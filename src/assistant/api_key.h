// The assistant's API key in the credential store: the back end of the
// commands `get_ai_api_key` and `set_ai_api_key`, through which the
// interface keeps the key out of its own storage.
//
// Threading: as the store's; platform stores block, so call these from a
// task thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/credential_store.h"
#include "base/result.h"

namespace tavelin::assistant {

// The key's entry in the credential store.
inline constexpr std::string_view kApiKeyEntry = "assistant-api-key";

// The stored key, std::nullopt when none is stored, or "The API key could
// not be read from the credential store: {why}".
Result<std::optional<std::string>> get_api_key(CredentialStore& store);

// Stores `key`, replacing the stored one; the empty text removes the
// entry. Fails with "The API key could not be stored in the credential
// store: {why}" (or "... could not be removed from ..."). No message ever
// holds the key.
Status set_api_key(CredentialStore& store, std::string_view key);

}  // namespace tavelin::assistant
