// The five Postman API commands: check a key, list the account's
// workspaces, list a workspace's collections, fetch a workspace's
// environments and fetch one collection.
//
// Each call makes plain GET requests to the API host with the key in the
// header "X-Api-Key" and keeps nothing: the key comes with every call and
// is never logged, stored or put into a message. Identifiers are placed in
// the path percent-encoded as one segment, so an identifier cannot reach
// another route. Redirects are followed only on the API host itself; a
// redirect elsewhere is answered as the status it is, so the key never
// travels to another origin. TLS peers are always verified. An answer body
// longer than the host's `max_answer_bytes` fails like a body that could
// not be read: "response body larger than 256 MiB".
//
// Results are the JSON text of the command's answer. `list_environments`
// and `get_collection` answer JSON text that the router hands on as a
// string; the others are JSON values. Objects taken from the answers come
// out with their members sorted by key.
//
// Threading: every call blocks until the host answers or the connection
// fails (there is no time limit); calls share nothing and may run at once.
#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"

namespace tavelin::postman {

// The most of one answer's body that is taken; past it the answer fails
// with "response body larger than 256 MiB".
inline constexpr size_t kMaxAnswerBytes = 256u << 20;

// The API host: the address the paths hang off, from a setting.
struct ApiHost {
  std::string base;   // absolute address without a trailing "/"
  std::string error;  // non-empty when the setting is unusable
  size_t max_answer_bytes = kMaxAnswerBytes;  // lowered by tests only
};

// The default API host.
inline constexpr const char* kDefaultApiBase = "https://api.getpostman.com";
// The environment variable that overrides it (read once at start).
inline constexpr const char* kApiBaseVariable = "TAVELIN_POSTMAN_API_URL";

// The API host for the setting `value` (nullptr or empty: the default). An
// https address is taken; plain http only for a loopback host, where test
// stubs run: a numeric address in 127.0.0.0/8, "localhost" or ::1. Anything else yields an ApiHost with `error` set, and every
// command then fails with "Network error: {error}".
ApiHost api_host_from_setting(const char* value);

// GET /me. The answer's JSON value. Errors: "Network error: {}",
// "Invalid API key (status {})", "Failed to parse response: {}".
Result<std::string> verify_key(const ApiHost& host, const std::string& api_key);

// GET /workspaces. A JSON array of {id, name, type}. Errors:
// "Network error: {}", "Failed to list workspaces (status {})", the decode
// description.
Result<std::string> list_workspaces(const ApiHost& host, const std::string& api_key);

// GET /workspaces/{id}. A JSON array of {id, name, uid}. Errors:
// "Network error: {}", "Failed to get workspace (status {})", the decode
// description.
Result<std::string> list_collections(const ApiHost& host, const std::string& api_key,
                                     const std::string& workspace_id);

// GET /workspaces/{id}, then GET /environments/{id} for each environment
// id, one at a time; an environment whose request or answer fails is left
// out. The JSON text of the array of environment objects. Errors as
// list_collections, for the workspace request only.
Result<std::string> list_environments(const ApiHost& host, const std::string& api_key,
                                      const std::string& workspace_id);

// GET /collections/{id}. The JSON text of the answer's "collection".
// Errors: "Network error: {}", "Failed to get collection (status {})", the
// decode description, "Response missing 'collection' field".
Result<std::string> get_collection(const ApiHost& host, const std::string& api_key,
                                   const std::string& collection_id);

// `segment` percent-encoded as one path segment: every byte but ASCII
// letters, digits, "-", "_" and "~" is written %XX, "." included, so that
// "." and ".." stay names.
std::string encode_segment(const std::string& segment);

}  // namespace tavelin::postman
