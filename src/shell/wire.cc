// Parsing here never throws past its function: the JSON library's
// exceptions are caught where they arise and turned into texts.
#include "shell/wire.h"

#include <algorithm>
#include <charconv>

namespace tavelin::shell::wire {

std::optional<uint64_t> parse_channel_handle(const Json& handle) {
  if (!handle.is_string()) return std::nullopt;
  const std::string& s = handle.get_ref<const std::string&>();
  // The bare prefix is refused, since at least one character must follow it.
  if (s.size() <= kChannelPrefix.size() || s.compare(0, kChannelPrefix.size(), kChannelPrefix) != 0) {
    return std::nullopt;
  }
  std::string_view digits = std::string_view(s).substr(kChannelPrefix.size());
  // Caps the id at 15 digits and keeps one spelling per id; "0" alone still passes.
  if (digits.size() > 15 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  uint64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // from_chars refuses a sign or leading space, and the end check refuses trailing text such as
  // "1x".
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

std::string bad_channel_message(const Json& handle) {
  // replace dumps invalid UTF-8 as U+FFFD instead of throwing.
  std::string shown = handle.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (shown.size() > 80) shown = shown.substr(0, 77) + "...";
  return "invalid channel handle " + shown + ": expected a channel (\"" + std::string(kChannelPrefix) +
         "<id>\") that the page created for this call";
}

std::optional<Message> parse_message(std::string_view text) {
  const size_t newline = text.find('\n');
  // A header that is missing or longer than 4096 bytes is dropped unparsed.
  if (newline == std::string_view::npos || newline > 4096) return std::nullopt;
  // With exceptions off, bad JSON yields a discarded value, which fails is_array below.
  Json header = Json::parse(text.substr(0, newline), nullptr, false);
  if (!header.is_array() || header.size() != 4) return std::nullopt;
  // is_number_unsigned refuses negative and fractional ids.
  if (!header[0].is_string() || !header[1].is_number_unsigned() || !header[2].is_string() || !header[3].is_array()) {
    return std::nullopt;
  }
  Message m;
  const std::string& kind = header[0].get_ref<const std::string&>();
  if (kind == "c") {
    m.kind = MessageKind::kCall;
  } else if (kind == "k") {
    m.kind = MessageKind::kTicketJson;
  } else if (kind == "b") {
    m.kind = MessageKind::kTicketBytes;
  } else {
    return std::nullopt;
  }
  m.id = header[1].get<uint64_t>();
  m.command = header[2].get<std::string>();
  for (const Json& c : header[3]) {
    if (!c.is_number_unsigned()) return std::nullopt;
    m.channels.push_back(c.get<uint64_t>());
  }
  m.args_text = text.substr(newline + 1);
  return m;
}

Result<Json> decode_args(std::string_view command, std::string_view text) {
  return args::parse_text(command, text);
}

std::string encode_delivery(DeliveryKind kind, uint64_t id, std::string_view payload, bool by_token) {
  std::string out;
  // 24 covers the letter, a uint64 id of up to 20 digits and the colon.
  out.reserve(payload.size() + 24);
  char letter = static_cast<char>(kind);
  // A token payload upper-cases the letter, so 'm' becomes 'M'.
  if (by_token) letter = static_cast<char>(letter - 'a' + 'A');
  out.push_back(letter);
  out += std::to_string(id);
  out.push_back(':');
  out += payload;
  return out;
}

std::vector<size_t> utf8_part_sizes(std::string_view text, size_t max_part) {
  std::vector<size_t> sizes;
  size_t start = 0;
  // do/while gives empty text one part of size 0.
  do {
    size_t end = std::min(text.size(), start + max_part);
    // Back up over continuation bytes so that no sequence is cut.
    while (end < text.size() && end > start + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    sizes.push_back(end - start);
    start = end;
  } while (start < text.size());
  return sizes;
}

}  // namespace tavelin::shell::wire
