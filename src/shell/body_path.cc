#include "shell/body_path.h"

#include "shell/route.h"

namespace tavelin::shell {
namespace {

bool is_own(std::string_view origin, const std::vector<std::string>& own) {
  for (const std::string& o : own) {
    if (origin == o) return true;
  }
  return false;
}

bool under_own(std::string_view url, const std::vector<std::string>& own) {
  for (const std::string& o : own) {
    if (url_has_origin(url, o)) return true;
  }
  return false;
}

}  // namespace

BodyAnswer answer_body_request(const HeldBodies* held, std::string_view method, std::string_view rest,
                               std::string_view origin, std::string_view referer,
                               const std::vector<std::string>& own_origins) {
  // Origin speaks for cross-origin callers; a same-origin fetch names its
  // page in Referer only.
  const bool caller_known = !origin.empty() ? is_own(origin, own_origins) : under_own(referer, own_origins);
  if (!caller_known) return BodyAnswer{403, "Forbidden", nullptr};
  if (method != "GET") return BodyAnswer{405, "a held body is only read", nullptr};
  std::shared_ptr<const std::string> body = held ? held->find(rest) : nullptr;
  if (!body) return BodyAnswer{404, unknown_body_message(rest), nullptr};
  return BodyAnswer{200, "", std::move(body)};
}

}  // namespace tavelin::shell
