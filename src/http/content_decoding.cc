// The zlib (gzip, deflate) and brotli stages of ContentDecoder.
//
// Each stage owns one output piece of kPiece bytes and passes every filled
// piece downstream before it decodes more, so the memory of a chain is a
// few pieces whatever the body inflates to.
#include "http/content_decoding.h"

#include <brotli/decode.h>
#include <zlib.h>

namespace tavelin::http {

using Outcome = ContentDecoder::Outcome;
using Out = std::function<Outcome(std::string_view)>;

class ContentDecoder::Stage {
 public:
  virtual ~Stage() = default;
  // Decodes `in`, handing each piece to `out`; on kBroken sets `error`.
  virtual Outcome push(std::string_view in, const Out& out, std::string& error) = 0;
  // False when input began a stream that has not ended.
  virtual bool complete() const = 0;
  virtual const char* name() const = 0;
};

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

class ZlibStage final : public ContentDecoder::Stage {
 public:
  // `gzip` false means deflate: the zlib format, or, as servers have long
  // sent under that name, a raw deflate stream (told apart by the zlib
  // header's check bits, which raw streams fail but in rare cases).
  explicit ZlibStage(bool gzip) : gzip_(gzip) {}
  ~ZlibStage() override {
    if (started_) inflateEnd(&z_);
  }

  Outcome push(std::string_view in, const Out& out, std::string& error) override {
    if (ended_) return Outcome::kOk;
    if (!in.empty()) began_ = true;
    if (!started_ && gzip_ && !start(error)) return Outcome::kBroken;
    if (!started_) {
      // Deflate's format is known from its first two bytes; a lone first
      // byte waits for the next push.
      const std::string held = head_;
      if (held.size() + in.size() < 2) {
        head_.append(in);
        return Outcome::kOk;
      }
      head_.append(in.substr(0, 2 - held.size()));
      if (!start(error)) return Outcome::kBroken;
      if (!held.empty()) {
        const Outcome o = inflate_all(held, out, error);
        if (o != Outcome::kOk) return o;
      }
    }
    return inflate_all(in, out, error);
  }

  bool complete() const override { return ended_ || !began_; }
  const char* name() const override { return gzip_ ? "gzip" : "deflate"; }

 private:
  bool start(std::string& error) {
    int window = 15 + 16;  // gzip only
    if (!gzip_) {
      const auto b0 = static_cast<unsigned char>(head_[0]);
      const auto b1 = static_cast<unsigned char>(head_[1]);
      const bool zlib_header = (b0 & 0x0F) == 8 && (b0 * 256 + b1) % 31 == 0;
      window = zlib_header ? 15 : -15;
    }
    if (inflateInit2(&z_, window) != Z_OK) {
      error = std::string(name()) + " decoder could not start";
      return false;
    }
    started_ = true;
    return true;
  }

  Outcome inflate_all(std::string_view in, const Out& out, std::string& error) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    while (!ended_) {
      z_.next_out = reinterpret_cast<Bytef*>(piece_);
      z_.avail_out = sizeof piece_;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) ended_ = true;
      if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
        error = std::string(name()) + " data is corrupt (" + (z_.msg ? z_.msg : "unreadable") + ")";
        return Outcome::kBroken;
      }
      const size_t produced = sizeof piece_ - z_.avail_out;
      if (produced > 0) {
        const Outcome o = out(std::string_view(piece_, produced));
        if (o != Outcome::kOk) return o;
      }
      // Done with this input once zlib neither took input nor filled the piece.
      if (z_.avail_in == 0 && z_.avail_out != 0) break;
      if (rc == Z_BUF_ERROR) break;
    }
    return Outcome::kOk;
  }

  bool gzip_;
  bool began_ = false;
  bool started_ = false;
  bool ended_ = false;
  std::string head_;  // the first two bytes, for telling the deflate formats apart
  z_stream z_{};
  char piece_[ContentDecoder::kPiece];
};

class BrotliStage final : public ContentDecoder::Stage {
 public:
  BrotliStage() : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
  ~BrotliStage() override {
    if (state_) BrotliDecoderDestroyInstance(state_);
  }

  Outcome push(std::string_view in, const Out& out, std::string& error) override {
    if (!state_) {
      error = "br decoder could not start";
      return Outcome::kBroken;
    }
    size_t avail_in = in.size();
    const auto* next_in = reinterpret_cast<const uint8_t*>(in.data());
    if (avail_in > 0) began_ = true;
    while (!ended_) {
      size_t avail_out = sizeof piece_;
      auto* next_out = reinterpret_cast<uint8_t*>(piece_);
      const BrotliDecoderResult r =
          BrotliDecoderDecompressStream(state_, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      if (r == BROTLI_DECODER_RESULT_ERROR) {
        error = std::string("br data is corrupt (") +
                BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_)) + ")";
        return Outcome::kBroken;
      }
      if (r == BROTLI_DECODER_RESULT_SUCCESS) ended_ = true;
      const size_t produced = sizeof piece_ - avail_out;
      if (produced > 0) {
        const Outcome o = out(std::string_view(piece_, produced));
        if (o != Outcome::kOk) return o;
      }
      if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) break;
    }
    return Outcome::kOk;
  }

  bool complete() const override { return ended_ || !began_; }
  const char* name() const override { return "br"; }

 private:
  BrotliDecoderState* state_;
  bool began_ = false;
  bool ended_ = false;
  char piece_[ContentDecoder::kPiece];
};

}  // namespace

ContentDecoder::~ContentDecoder() = default;

std::unique_ptr<ContentDecoder> ContentDecoder::for_header(std::string_view header) {
  std::unique_ptr<ContentDecoder> decoder(new ContentDecoder());
  std::vector<std::unique_ptr<Stage>> listed;
  while (true) {
    const size_t comma = header.find(',');
    std::string coding(trim(header.substr(0, comma)));
    for (char& c : coding) c = ascii_lower(c);
    if (coding == "gzip" || coding == "x-gzip") {
      listed.push_back(std::make_unique<ZlibStage>(true));
    } else if (coding == "deflate") {
      listed.push_back(std::make_unique<ZlibStage>(false));
    } else if (coding == "br") {
      listed.push_back(std::make_unique<BrotliStage>());
    } else if (!coding.empty() && coding != "identity") {
      // Undoing only the codings around it would still leave bytes no one
      // can read as text; the body goes on exactly as it came.
      return decoder;
    }
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  // The coding applied last is listed last and must be undone first.
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) decoder->stages_.push_back(std::move(*it));
  return decoder;
}

ContentDecoder::Outcome ContentDecoder::finish() {
  for (const auto& stage : stages_) {
    if (!stage->complete()) {
      error_ = std::string(stage->name()) + " data is cut short";
      return Outcome::kBroken;
    }
  }
  return Outcome::kOk;
}

ContentDecoder::Outcome ContentDecoder::feed(std::string_view bytes, const Sink& sink) {
  return feed_from(0, bytes, sink);
}

ContentDecoder::Outcome ContentDecoder::feed_from(size_t stage, std::string_view bytes, const Sink& sink) {
  if (stage == stages_.size()) return sink(bytes) ? Outcome::kOk : Outcome::kStopped;
  const Out next = [&](std::string_view piece) { return feed_from(stage + 1, piece, sink); };
  return stages_[stage]->push(bytes, next, error_);
}

}  // namespace tavelin::http
