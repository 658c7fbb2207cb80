// The bridge's path for held response bodies: GET {transport prefix}body/{handle}
// on the private scheme answers the bytes of the body held under the
// handle (HeldBodies), for the response viewer's worker to decode and parse
// off the page's thread; body/{handle}/{index}/{count} answers part `index`
// of `count` parts of about equal size (cut anywhere, the reader joins the
// bytes), so that a large body comes in parts fetched side by side: WebKit
// reads one scheme answer in small pieces, one main-loop turn each.
// body/{handle}/ask/{question} asks the body's index one question of the
// response viewer (the question percent-encoded JSON, see
// BodyReader::ask) and body/{handle}/display reads the body's display text;
// both wait for the index, so the caller answers them off the window's
// thread with answer_body_question.
//
// Only the application's own pages may read a body: a request whose Origin,
// or else whose Referer, is not one of the own origins is refused, and so
// is one that carries neither. Pure; safe from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/body_reader.h"
#include "shell/wire_constants.h"

namespace tavelin::shell {

inline constexpr std::string_view kBodyPath = wire::shared::kBodyPath;

// Parts a body may be asked for in, at most.
inline constexpr size_t kMaxBodyParts = 4096;

struct BodyAnswer {
  // What is left to do for a request that was not refused: send the bytes
  // of `body`, or ask the index (answer_body_question).
  enum class Need { kBytes, kAnswer, kDisplay };
  int status = 200;
  std::string text;                         // the error text when status is not 200
  std::shared_ptr<const std::string> body;  // the whole body when status is 200 and need is kBytes
  size_t offset = 0, size = 0;              // the part of `body` to send
  Need need = Need::kBytes;
  std::string handle, question;  // for kAnswer (question decoded) and kDisplay
};

// `rest` is the path after the transport prefix and kBodyPath. `held` may
// be null (nothing is held). Statuses: 200 with the body; 403 "Forbidden"
// for a foreign or unnamed caller; 405 for a method other than GET; 400 for
// a malformed part address; 404 with unknown_body_message for a handle that
// names nothing held; 400 for a question that is not percent-encoded.
// A question or a display read is answered with need set and no body.
BodyAnswer answer_body_request(const BodyReader* held, std::string_view method, std::string_view rest,
                               std::string_view origin, std::string_view referer,
                               const std::vector<std::string>& own_origins);

// Completes a request that answer_body_request left with need kAnswer or
// kDisplay: 200 with the answer (JSON) or the display text in `text`; 404
// with unknown_body_message for a handle that names nothing; 400 with the
// index's message for a malformed question. Blocks while the index is
// built.
BodyAnswer answer_body_question(BodyReader* held, const BodyAnswer& asked);

}  // namespace tavelin::shell
