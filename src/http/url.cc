// URL checks on libcurl's URL API.
//
// Before parsing, the text is cleaned the way browsers clean typed URLs:
// leading and trailing controls and spaces go, tabs and line breaks inside
// are removed, and remaining spaces become %20 (libcurl's own encoding
// would turn them into '+' in the query, which servers read differently).
#include "http/url.h"

#include <curl/curl.h>

#include <memory>

namespace tavelin::http {
namespace {

struct UrlCloser {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCloser>;

constexpr unsigned kFlags = CURLU_URLENCODE | CURLU_NON_SUPPORT_SCHEME;

std::string clean(std::string_view text) {
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ' ') {
      out.append("%20");
      continue;
    }
    out.push_back(c);
  }
  return out;
}

std::string rejected(CURLUcode code) { return std::string("URL rejected: ") + curl_url_strerror(code); }

Result<std::string> part(CURLU* h, CURLUPart which, unsigned flags) {
  char* value = nullptr;
  const CURLUcode rc = curl_url_get(h, which, &value, flags);
  if (rc != CURLUE_OK) return err(rejected(rc));
  std::string out(value);
  curl_free(value);
  return out;
}

Result<Url> read_back(CURLU* h) {
  TRY_ASSIGN(std::string scheme, part(h, CURLUPART_SCHEME, 0));
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (scheme != "http" && scheme != "https") {
    return err("URL rejected: the scheme " + scheme + " is not supported (only http and https)");
  }
  TRY_ASSIGN(std::string text, part(h, CURLUPART_URL, 0));
  TRY_ASSIGN(std::string host, part(h, CURLUPART_HOST, 0));
  for (char& c : host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  TRY_ASSIGN(std::string port, part(h, CURLUPART_PORT, CURLU_DEFAULT_PORT));
  return Url{std::move(text), std::move(scheme), std::move(host), std::move(port)};
}

Status set_url(CURLU* h, std::string_view text) {
  // The C interface would stop at a NUL byte and send a shorter URL.
  if (text.find('\0') != std::string_view::npos) return err(rejected(CURLUE_MALFORMED_INPUT));
  const std::string cleaned = clean(text);
  const CURLUcode rc = curl_url_set(h, CURLUPART_URL, cleaned.c_str(), kFlags);
  if (rc != CURLUE_OK) return err(rejected(rc));
  return Status::Ok();
}

// A percent-encoded host is decoded on one pass but recognised as a
// numeric address only on the next ("%38" becomes "8", then "0.0.0.8"), so
// the address is read back once more: what is shown, compared for origin
// and sent is then what any later parse of it gives.
Result<Url> settled(CURLU* h) {
  TRY_ASSIGN(Url once, read_back(h));
  TRY(set_url(h, once.text));
  return read_back(h);
}

}  // namespace

Result<Url> parse_url(std::string_view text) {
  UrlHandle h(curl_url());
  if (!h) return err(rejected(CURLUE_OUT_OF_MEMORY));
  TRY(set_url(h.get(), text));
  return settled(h.get());
}

Result<Url> resolve_url(const Url& base, std::string_view reference) {
  UrlHandle h(curl_url());
  if (!h) return err(rejected(CURLUE_OUT_OF_MEMORY));
  TRY(set_url(h.get(), base.text));
  TRY(set_url(h.get(), reference));
  return settled(h.get());
}

bool same_origin(const Url& from, const Url& to) {
  return from.scheme == to.scheme && from.host == to.host && from.port == to.port;
}

}  // namespace tavelin::http
