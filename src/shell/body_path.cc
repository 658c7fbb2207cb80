/*
 * Turns a path under the body route into an answer. The checks run in a fixed order: the caller
 * against the own origins, then the method, then the shape of `rest`, and only then the held
 * bodies, so a foreign caller gets 403 even for a handle that names nothing. A byte request is
 * answered at once with the shared body and an offset and size into it. A question or display
 * request only records the handle (and the decoded question) with `need` set; answer_body_question
 * later looks the handle up again and asks the index.
 */
#include "shell/body_path.h"

#include <algorithm>

#include "base/ascii.h"
#include "shell/route.h"

namespace tavelin::shell {
namespace {

// Exact byte comparison with no normalising of case or a trailing slash; an empty list admits no
// one.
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

// At most four digits, so the value stays below 10000 and cannot overflow; a sign, a space or an
// empty field fails, which is how "-1" and "x" become 400.
bool parse_count(std::string_view digits, size_t& out) {
  if (digits.empty() || digits.size() > 4) return false;
  out = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<size_t>(c - '0');
  }
  return true;
}

// kAsk keeps both slashes because the tail starts at the first '/' after the handle.
constexpr std::string_view kAsk = "/ask/", kDisplay = "/display";

BodyAnswer text_answer(int status, std::string text) {
  BodyAnswer out;
  out.status = status;
  out.text = std::move(text);
  return out;
}

// The body's bytes are shared by the pointer, not copied per part.
BodyAnswer part_of(std::shared_ptr<const std::string> body, size_t offset, size_t size) {
  BodyAnswer out;
  out.body = std::move(body);
  out.offset = offset;
  out.size = size;
  return out;
}

}  // namespace

BodyAnswer answer_body_request(const BodyReader* held, std::string_view method, std::string_view rest,
                               std::string_view origin, std::string_view referer,
                               const std::vector<std::string>& own_origins) {
  // Origin speaks for cross-origin callers; a same-origin fetch names its
  // page in Referer only.
  const bool caller_known = !origin.empty() ? is_own(origin, own_origins) : under_own(referer, own_origins);
  if (!caller_known) return text_answer(403, "Forbidden");
  if (method != "GET") return text_answer(405, "a held body is only read");
  std::string_view handle = rest;
  // Only an exact "/display" or a tail starting "/ask/" is taken here; anything else after the
  // handle, such as "/display/x", falls through to the part address and fails there as 400.
  if (const size_t a = rest.find('/'); a != std::string_view::npos) {
    const std::string_view tail = rest.substr(a);
    const bool ask = tail.substr(0, kAsk.size()) == kAsk;
    if (ask || tail == kDisplay) {
      BodyAnswer out;
      out.handle = std::string(rest.substr(0, a));
      out.need = ask ? BodyAnswer::Need::kAnswer : BodyAnswer::Need::kDisplay;
      if (ask && !percent_decode(tail.substr(kAsk.size()), out.question, BadEscape::kFail)) {
        return text_answer(400, "malformed body question");
      }
      // The handle is looked up here only so that an unknown one gets 404 now; the body itself is
      // found again when the question is answered.
      if (!held || !held->find(out.handle)) return text_answer(404, unknown_body_message(out.handle));
      return out;
    }
  }
  // With no '/' in `rest`, index 0 of 1 part sends the whole body.
  size_t index = 0, count = 1;
  if (const size_t a = rest.find('/'); a != std::string_view::npos) {
    handle = rest.substr(0, a);
    const std::string_view part = rest.substr(a + 1);
    const size_t b = part.find('/');
    if (b == std::string_view::npos || !parse_count(part.substr(0, b), index) ||
        !parse_count(part.substr(b + 1), count) || count == 0 || count > kMaxBodyParts || index >= count) {
      return text_answer(400, "malformed body part address");
    }
  }
  std::shared_ptr<const std::string> body = held ? held->find(handle) : nullptr;
  if (!body) return text_answer(404, unknown_body_message(handle));
  const size_t n = body->size();
  // Parts differ by at most one byte, the first n % count parts taking the extra one. For n = 10
  // and count = 3 the parts are 0+4, 4+3 and 7+3; with count = 11, part 10 starts at 10 with size
  // 0.
  const size_t from = n / count * index + std::min(index, n % count);
  const size_t size = n / count + (index < n % count ? 1 : 0);
  return part_of(std::move(body), from, size);
}

BodyAnswer answer_body_question(BodyReader* held, const BodyAnswer& asked) {
  if (!held) return text_answer(404, unknown_body_message(asked.handle));
  if (asked.need == BodyAnswer::Need::kDisplay) {
    Result<std::shared_ptr<const std::string>> text = held->display_text(asked.handle);
    if (!text) {
      // A body held for reading only is there, so it is not "no longer held".
      const int status = text.error() == unknown_body_message(asked.handle) ? 404 : 400;
      return text_answer(status, text.error());
    }
    const size_t size = (*text)->size();
    return part_of(std::move(*text), 0, size);
  }
  // The handle is checked again because the body may have been dropped since answer_body_request
  // found it.
  if (!held->find(asked.handle)) return text_answer(404, unknown_body_message(asked.handle));
  Result<std::string> answer = held->ask(asked.handle, asked.question);
  if (!answer) {
    // The body may have been dropped since it was found.
    const int status = answer.error() == unknown_body_message(asked.handle) ? 404 : 400;
    return text_answer(status, answer.error());
  }
  return text_answer(200, std::move(*answer));
}

}  // namespace tavelin::shell
