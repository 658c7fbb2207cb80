// Redirect rules: method, body and the headers that may travel on.
#include "http/redirects.h"

#include <algorithm>
#include <array>

namespace tavelin::http {
namespace {

// Names in lower case, as outbound_headers leaves them.
constexpr std::array<std::string_view, 4> kBodyHeaders = {"content-type", "content-encoding", "content-language",
                                                         "content-location"};
// These are removed only when the origin changes. They are compared exactly, so they depend on
// names being lower-cased already.
constexpr std::array<std::string_view, 3> kCredentialHeaders = {"authorization", "cookie", "proxy-authorization"};

template <size_t N>
void remove_names(std::vector<HeaderLine>& headers, const std::array<std::string_view, N>& names) {
  // erase_if removes every line whose name is listed, so duplicates such as two cookie lines all
  // go, and the lines that remain keep their order.
  std::erase_if(headers, [&](const HeaderLine& h) {
    return std::find(names.begin(), names.end(), h.name) != names.end();
  });
}

}  // namespace

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

NextHop method_after_redirect(long status, std::string_view method) {
  // The method is compared case-sensitively, so it must already be upper case. For example, 302
  // with POST gives GET without a body, 302 with PUT keeps PUT and its body, and 303 with PATCH
  // gives GET.
  const bool to_get = ((status == 301 || status == 302) && method == "POST") ||
                      (status == 303 && method != "GET" && method != "HEAD");
  if (to_get) return NextHop{"GET", false};
  return NextHop{std::string(method), true};
}

void strip_for_redirect(std::vector<HeaderLine>& headers, const Url& from, const Url& to, bool body_dropped) {
  // The two removals are independent: a cross-origin hop that also dropped the body loses both
  // groups.
  if (body_dropped) remove_names(headers, kBodyHeaders);
  if (!same_origin(from, to)) remove_names(headers, kCredentialHeaders);
}

}  // namespace tavelin::http
