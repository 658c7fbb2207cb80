// Utf8StreamDecoder on top of the shared well-formedness check: a sequence
// that the check rejects only because the input ended inside it (a lead
// byte, then valid continuation bytes up to the end) is the one case that
// waits for more input.
#include "assistant/utf8_stream.h"

#include "base/utf8.h"

namespace tavelin::assistant {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_lead_byte(unsigned char c) { return c >= 0xC2 && c <= 0xF4; }

}  // namespace

std::string Utf8StreamDecoder::decode(std::string_view bytes) {
  std::string joined;
  std::string_view input = bytes;
  if (!pending_.empty()) {
    joined = pending_ + std::string(bytes);
    input = joined;
    pending_.clear();
  }
  std::string out;
  out.reserve(input.size());
  size_t i = 0;
  while (i < input.size()) {
    size_t bad = 0;
    const size_t n = utf8::sequence_length(input, i, bad);
    if (n > 0) {
      out.append(input.substr(i, n));
      i += n;
      continue;
    }
    if (i + bad == input.size() && is_lead_byte(static_cast<unsigned char>(input[i]))) {
      pending_.assign(input.substr(i));
      break;
    }
    out.append(kReplacement);
    i += bad;
  }
  return out;
}

std::string Utf8StreamDecoder::finish() {
  if (pending_.empty()) return {};
  pending_.clear();
  return std::string(kReplacement);
}

}  // namespace tavelin::assistant
