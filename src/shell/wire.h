// The bridge's wire forms between the page and the native side, as pure
// functions: channel handles, the header of a page message, the decoding of
// call arguments and the encoding of deliveries to the page.
//
// Page to native, a message is one text: a JSON header line, a line feed,
// then the arguments' JSON text. The header is [kind, call id, command
// name, [channel ids]]; kind "c" carries the arguments inline, "k" (JSON)
// and "b" (raw bytes) ask for a ticket under which the page POSTs the
// arguments as a body of the private scheme.
//
// Native to page, each delivery is one text: a kind letter, the id, ":" and
// the payload (see DeliveryKind). Payloads travel as function arguments,
// never as script source.
//
// Everything here is stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/args.h"
#include "base/result.h"
#include "shell/wire_constants.h"

namespace tavelin::shell::wire {

using Json = nlohmann::json;

// The sizes, prefixes and names the page transport shares with this side
// come from one file (wire.json), read by both builds.
inline constexpr std::string_view kChannelPrefix = shared::kChannelPrefix;
// Payloads longer than this travel as bodies of the private scheme.
inline constexpr size_t kInlineLimit = shared::kInlineLimit;
// Large payloads travel in parts of at most this many bytes, answers and
// arguments alike, so that no single transfer stalls the window.
inline constexpr size_t kPartBytes = shared::kPartBytes;
// Arguments larger or deeper than these are refused before they are parsed.
inline constexpr size_t kMaxArgsBytes = args::kMaxArgsBytes;
inline constexpr int kMaxNesting = args::kMaxNesting;
// Path prefix of the bridge's own requests on the private scheme.
inline constexpr std::string_view kTransportPrefix = shared::kTransportPrefix;

// The channel id of `handle` when it is a string of the form
// "__CHANNEL__:<decimal id>" (no sign, no leading zero, at most 15 digits).
std::optional<uint64_t> parse_channel_handle(const Json& handle);

// The shell's message for a channel argument it does not recognise.
std::string bad_channel_message(const Json& handle);

enum class MessageKind { kCall, kTicketJson, kTicketBytes };

struct Message {
  MessageKind kind;
  uint64_t id;
  std::string command;
  std::vector<uint64_t> channels;
  std::string_view args_text;  // points into the parsed text
};

// Splits a page message; nullopt when the header is malformed (only the
// shell's own page script writes headers, so such a message is dropped).
std::optional<Message> parse_message(std::string_view text);

// Decodes the arguments of `command` as args::parse_text does (the same
// limits as the command line). The error text names the command and what
// is wrong.
Result<Json> decode_args(std::string_view command, std::string_view text);

// Kinds of deliveries to the page; the upper-case letter of a kind means
// its payload is a token under which the page fetches the real payload.
enum class DeliveryKind : char {
  kResolve = 'r',  // payload: the result's JSON text
  kReject = 'j',   // payload: the error text itself
  kMessage = 'm',  // id: channel; payload: the message's JSON text
  kTicket = 't',   // payload: the ticket for POSTing the call's arguments
};

std::string encode_delivery(DeliveryKind kind, uint64_t id, std::string_view payload, bool by_token);

// The sizes of the parts `text` splits into: at most `max_part` bytes each
// (at least 4), cut only between UTF-8 sequences so that each part decodes
// on its own. One part, possibly empty, when the text fits.
std::vector<size_t> utf8_part_sizes(std::string_view text, size_t max_part);

}  // namespace tavelin::shell::wire
