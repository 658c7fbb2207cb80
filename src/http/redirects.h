// What following a redirect does to a request.
//
// Redirects are followed by the executor itself, one transfer per hop, so
// that these rules (and not the HTTP library's) decide the method, the body
// and which headers travel on. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/request_head.h"
#include "http/url.h"

namespace tavelin::http {

// Hops followed before the send fails with too many redirects.
inline constexpr int kMaxRedirects = 10;

// True for the statuses that are followed when they carry a Location:
// 301, 302, 303, 307 and 308.
bool is_followed_redirect(long status);

struct NextHop {
  std::string method;
  bool keep_body = true;
};

// Browsers' rule: after 301 or 302 a POST becomes a GET, after 303 every
// method but GET and HEAD becomes a GET; a method that changes to GET loses
// the body. Everything else (307, 308) keeps method and body.
NextHop method_after_redirect(long status, std::string_view method);

// Rewrites `headers` for the hop from `from` to `to`: when the body was
// dropped, the headers that describe it (Content-Type, Content-Encoding,
// Content-Language, Content-Location) go; when the origin changes (host,
// port or scheme, and so always from https to http), Authorization, Cookie
// and Proxy-Authorization go. Removed headers stay removed on later hops.
void strip_for_redirect(std::vector<HeaderLine>& headers, const Url& from, const Url& to, bool body_dropped);

}  // namespace tavelin::http
