// Undoing the Content-Encoding of a response body, as it arrives.
//
// Only the codings a send offers in its Accept-Encoding ("gzip, deflate,
// br") are undone, plus "identity" and x-gzip, the old name of gzip. A
// coding listed several times ("gzip, gzip") is undone as many times, the
// last listed first. A body that lists any other coding (zstd, compress)
// is passed on as it came, undecoded: the caller shows those bytes as
// text. Output leaves in pieces of at most kPiece bytes, so a small input
// that inflates to gigabytes never sits in memory at once: the sink
// decides after each piece whether to go on.
//
// A compressed stream must reach its end: finish() reports a body cut
// short. Bytes after the end of a compressed stream are ignored, as
// libcurl's and the browsers' decoders ignore them.
//
// One decoder per body; not thread-safe. Distinct decoders share nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavelin::http {

class ContentDecoder {
 public:
  // Receives each decoded piece; answers false to stop the decoding.
  using Sink = std::function<bool(std::string_view)>;

  enum class Outcome {
    kOk,       // all input taken
    kStopped,  // the sink answered false
    kBroken,   // the input is not what its coding says; see error()
  };

  static constexpr size_t kPiece = 64 * 1024;

  // A decoder for the Content-Encoding value `header` (a comma-separated
  // list of codings, any letter case; empty means none).
  static std::unique_ptr<ContentDecoder> for_header(std::string_view header);

  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  // Decodes the next bytes of the body and hands the output to `sink`.
  Outcome feed(std::string_view bytes, const Sink& sink);

  // After the last bytes of the body: kBroken when a compressed stream
  // that began has not reached its end ("gzip data is cut short"), kOk
  // otherwise. A body with no bytes at all is complete.
  Outcome finish();

  // What was wrong with the input after kBroken, for example
  // "gzip data is corrupt (incorrect header check)".
  const std::string& error() const { return error_; }

  // True when nothing is undone (no coding, or one not undone here): the
  // sink gets the bytes as they are, in pieces of the size they arrived in.
  bool identity() const { return stages_.empty(); }

  class Stage;

 private:
  ContentDecoder() = default;
  Outcome feed_from(size_t stage, std::string_view bytes, const Sink& sink);

  std::vector<std::unique_ptr<Stage>> stages_;  // the outermost coding first
  std::string error_;
};

}  // namespace tavelin::http
