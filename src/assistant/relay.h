// The assistant relay: posts a Messages API request body that the
// interface built to the provider and hands the streamed answer back, piece
// by piece as the network delivers it.
//
// The relay neither builds nor reads the body and keeps nothing between
// calls: each call builds its own HTTP client (no connection reuse) and
// ends at the end of the provider's stream, at its first failure or when
// the total time limit runs out. Nothing else stops it.
//
// Threading: `stream_ai_chat` blocks for the whole exchange; call it from a
// task thread. Calls share nothing and may run at once in any number.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavelin::assistant {

// The provider's messages endpoint. Fixed: only test builds reach a fake in
// its place (see RelayOptions::endpoint).
inline constexpr std::string_view kMessagesEndpoint = "https://api.anthropic.com/v1/messages";
inline constexpr std::string_view kAnthropicVersion = "2023-06-01";

struct RelayOptions {
  std::string endpoint = std::string(kMessagesEndpoint);
  // Runs from the start of the request and bounds the whole stream too.
  std::chrono::milliseconds total_timeout{120000};
};

// Receives the JSON text of one channel message (a JSON string). What it
// does with a message that cannot be delivered is its own affair: the relay
// reads on either way.
using MessageSink = std::function<void(std::string json)>;

// Posts `body` byte for byte with the headers "x-api-key" (`api_key` as
// given), "anthropic-version" and "content-type: application/json", and on
// a 2xx answer sends every piece of the response body to `send` as a JSON
// string of its text, in order, before returning. Text is UTF-8; a
// character cut between two pieces is completed from the next piece, and
// only invalid bytes become U+FFFD.
//
// Fails, sending nothing, with "Failed to build HTTP client: {why}";
// "Request failed: {why}" when the request cannot be sent or no response
// head arrives (among others an API key holding a control character, whose
// text the message never repeats); "Anthropic API error ({status}): {body}"
// on a status outside 200 to 299. A failure while the stream is read fails
// with the HTTP library's description alone; pieces sent before stay sent.
Status stream_ai_chat(std::string_view api_key, std::string_view body, const MessageSink& send,
                      const RelayOptions& options = {});

}  // namespace tavelin::assistant
