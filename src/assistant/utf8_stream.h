// Utf8StreamDecoder: turns a byte stream that arrives in arbitrary pieces
// into valid UTF-8 text, piece by piece.
//
// The network cuts a stream wherever it likes, also between the bytes of one
// character. A sequence that is cut at the end of a piece is held back and
// completed by the next one, so a character is never lost to such a cut;
// only bytes that can never form a character become U+FFFD (one per maximal
// invalid subsequence, as the Unicode standard recommends). At the end of
// the stream, `finish` turns a sequence still held back into U+FFFD.
//
// Not thread-safe; one decoder per stream.
#pragma once

#include <string>
#include <string_view>

namespace tavelin::assistant {

class Utf8StreamDecoder {
 public:
  // The text of `bytes` that is complete so far: the held-back start of a
  // sequence from the last call, then `bytes`, minus the start of a
  // sequence cut at its end. Empty when everything is held back.
  std::string decode(std::string_view bytes);

  // U+FFFD when a cut sequence is still held back, else empty; the decoder
  // is then empty again.
  std::string finish();

 private:
  std::string pending_;  // at most three bytes: a valid start of a sequence
};

}  // namespace tavelin::assistant
