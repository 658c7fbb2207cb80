// The body decoder: a Content-Encoding list and a Content-Type chosen by
// the first bytes, the rest fed in pieces through the content decoder and
// then decoded to text, which must be valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "http/body_decoding.h"
#include "http/content_decoding.h"

namespace {

constexpr std::string_view kEncodings[] = {"", "gzip", "deflate", "br", "gzip, br", "br, deflate", "x-gzip, identity",
                                           "gzip, gzip", "zstd"};
constexpr std::string_view kTypes[] = {"",
                                       "text/plain; charset=utf-8",
                                       "text/html; charset=windows-1252",
                                       "application/json; charset=utf-16le",
                                       "text/plain; charset=utf-16be",
                                       "text/plain; charset=shift_jis",
                                       "text/plain; charset=\"gb18030\"",
                                       "text/plain; charset=iso-2022-jp",
                                       "text/plain; charset=x-user-defined",
                                       "text/plain; charset=replacement"};
// Enough to see a bomb's shape without holding its whole output.
constexpr size_t kMaxOutput = 8u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::string_view encoding = kEncodings[data[0] % std::size(kEncodings)];
  const std::string_view type = kTypes[data[1] % std::size(kTypes)];
  const size_t piece = 1 + data[2] % 64;
  std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);

  auto decoder = tavelin::http::ContentDecoder::for_header(encoding);
  std::string body;
  const auto keep = [&](std::string_view out) {
    if (out.size() > kMaxOutput - body.size()) return false;
    body.append(out);
    return true;
  };
  auto outcome = tavelin::http::ContentDecoder::Outcome::kOk;
  while (!rest.empty() && outcome == tavelin::http::ContentDecoder::Outcome::kOk) {
    outcome = decoder->feed(rest.substr(0, piece), keep);
    rest.remove_prefix(std::min(piece, rest.size()));
  }
  if (outcome == tavelin::http::ContentDecoder::Outcome::kOk) (void)decoder->finish();
  const std::string text = tavelin::http::decode_body(std::move(body), type);
  if (!tavelin::utf8::valid(text)) __builtin_trap();
  return 0;
}
