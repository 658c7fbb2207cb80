// The URLs `execute_request` will send to: absolute http and https URLs,
// for the first request and for every redirect.
//
// Parsing goes through libcurl's URL parser so that what is checked here is
// exactly what the transfer uses. Spaces and bytes outside ASCII in the
// path and query are percent-encoded; the host is left for IDNA. Pure; safe
// from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tavelin::http {

struct Url {
  std::string text;    // the normalised absolute form handed to the transfer
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case
  std::string port;    // decimal, the scheme's default filled in
};

// Parses an absolute URL. The error is the description that follows
// "Request error: " ("URL rejected: Bad scheme", ...).
Result<Url> parse_url(std::string_view text);

// Resolves `reference` (a Location value, absolute or relative) against
// `base`, with the same checks and errors as parse_url.
Result<Url> resolve_url(const Url& base, std::string_view reference);

// True when scheme, host and port are the same: the request's credentials
// may follow a redirect from `from` to `to`.
bool same_origin(const Url& from, const Url& to);

}  // namespace tavelin::http
