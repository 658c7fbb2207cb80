/*
 * Decompresses the embedded Brotli streams on demand. lookup and injected_script scan their
 * generated tables for an exact path or name and hand the match to decompress. page_hashes ignores
 * its path and returns the shared script hashes.
 */
#include "app/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace tavelin::assets {

std::optional<std::string> decompress(const unsigned char* data, size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  // Sized to the stored length first and grown as needed.
  std::string out(std::max<size_t>(size, 64), '\0');
  size_t avail_in = size;
  const uint8_t* next_in = data;
  size_t produced = 0;
  BrotliDecoderResult r;
  do {
    // A full buffer doubles: a 100-byte stream starts with 100 bytes, then 200, 400 and so on,
    // until the decoder stops asking for more output.
    if (produced == out.size()) out.resize(out.size() * 2);
    size_t avail_out = out.size() - produced;
    uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data()) + produced;
    r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    produced = out.size() - avail_out;
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  // Truncated input ends the loop without success, and bytes left after a complete stream also
  // fail.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  // Drops the unused zero padding past the decoded bytes.
  out.resize(produced);
  return out;
}

std::optional<std::string> lookup(std::string_view path) {
  for (const StoredFile& f : stored_files()) {
    if (path == f.path) return decompress(f.data, f.size);
  }
  return std::nullopt;
}

std::optional<std::string> injected_script(std::string_view name) {
  for (const StoredFile& f : injected_files()) {
    if (name == f.path) return decompress(f.data, f.size);
  }
  return std::nullopt;
}

std::span<const char* const> page_hashes(std::string_view) { return script_hashes(); }

}  // namespace tavelin::assets
