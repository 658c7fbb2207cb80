// The bridge's path for held response bodies: GET {transport prefix}body/{handle}
// on the private scheme answers the bytes of the body held under the
// handle (HeldBodies), for the response viewer's worker to decode and parse
// off the page's thread; body/{handle}/{index}/{count} answers part `index`
// of `count` parts of about equal size (cut anywhere, the reader joins the
// bytes), so that a large body comes in parts fetched side by side: WebKit
// reads one scheme answer in small pieces, one main-loop turn each.
//
// Only the application's own pages may read a body: a request whose Origin,
// or else whose Referer, is not one of the own origins is refused, and so
// is one that carries neither. Pure; safe from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/held_bodies.h"
#include "shell/wire_constants.h"

namespace tavelin::shell {

inline constexpr std::string_view kBodyPath = wire::shared::kBodyPath;

// Parts a body may be asked for in, at most.
inline constexpr size_t kMaxBodyParts = 4096;

struct BodyAnswer {
  int status = 200;
  std::string text;                         // the error text when status is not 200
  std::shared_ptr<const std::string> body;  // the whole body when status is 200
  size_t offset = 0, size = 0;              // the part of `body` to send
};

// `rest` is the path after the transport prefix and kBodyPath. `held` may
// be null (nothing is held). Statuses: 200 with the body; 403 "Forbidden"
// for a foreign or unnamed caller; 405 for a method other than GET; 400 for
// a malformed part address; 404 with unknown_body_message for a handle that
// names nothing held.
BodyAnswer answer_body_request(const HeldBodies* held, std::string_view method, std::string_view rest,
                               std::string_view origin, std::string_view referer,
                               const std::vector<std::string>& own_origins);

}  // namespace tavelin::shell
