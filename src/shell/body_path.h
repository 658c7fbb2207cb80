// The bridge's path for held response bodies: GET {transport prefix}body/{handle}
// on the private scheme answers the bytes of the body held under the
// handle (HeldBodies), for the response viewer's worker to decode and parse
// off the page's thread.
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

struct BodyAnswer {
  int status = 200;
  std::string text;                         // the error text when status is not 200
  std::shared_ptr<const std::string> body;  // the body when status is 200
};

// `rest` is the path after the transport prefix and kBodyPath. `held` may
// be null (nothing is held). Statuses: 200 with the body; 403 "Forbidden"
// for a foreign or unnamed caller; 405 for a method other than GET; 404
// with unknown_body_message for a handle that names nothing held.
BodyAnswer answer_body_request(const HeldBodies* held, std::string_view method, std::string_view rest,
                               std::string_view origin, std::string_view referer,
                               const std::vector<std::string>& own_origins);

}  // namespace tavelin::shell
