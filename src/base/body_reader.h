// BodyReader: what the window's shell may ask of the response bodies the
// program holds for its page, without depending on where they are held
// (http::HeldBodies, which the application owns): a body's bytes by
// handle, and the viewer's questions about the body's index.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavelin {

class BodyReader {
 public:
  virtual ~BodyReader() = default;

  // The body held under `handle`, or nullptr.
  virtual std::shared_ptr<const std::string> find(std::string_view handle) const = 0;

  // Answers `question` (JSON text: an array of a method name and its
  // arguments) about the index of the body held under `handle`, as JSON
  // text. Waits while the index is still being built, so it is called off
  // the window's thread. An unknown handle gives the error of
  // unknown_body_message; a malformed question its own error.
  virtual Result<std::string> ask(std::string_view handle, std::string_view question) = 0;

  // The display text of the body held under `handle` (indented JSON, or
  // the body itself), for copying. Waits like ask. An unknown handle gives
  // the error of unknown_body_message; a body held for reading only (never
  // indexed for the viewer) an error that says so.
  virtual Result<std::shared_ptr<const std::string>> display_text(std::string_view handle) = 0;
};

// "Response body {handle} is no longer held": the body was dropped for
// newer ones, or the handle never named one.
std::string unknown_body_message(std::string_view handle);

}  // namespace tavelin
