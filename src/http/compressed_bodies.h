// Compressed bodies that inflate to many times their size, for tests and
// benchmarks only: made in milliseconds and a little memory, whatever
// they inflate to. Header-only so that the product's library never
// carries them.
#pragma once

#include <brotli/encode.h>
#include <zlib.h>

#include <cstdint>
#include <string>

namespace tavelin::http::testing {

inline constexpr size_t kMiB = 1u << 20;

inline void append_le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// `mib` MiB of zero bytes in the gzip or zlib ("deflate") format, made in
// a few milliseconds whatever the size: after a full flush the compressor
// starts afresh, so every MiB of zeros compresses to the same bytes, which
// are repeated, and the checksums are combined instead of computed.
inline std::string zeros_deflated(size_t mib, bool gzip) {
  const std::string zeros(kMiB, '\0');
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string block(kMiB, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  z.avail_in = kMiB;
  z.next_out = reinterpret_cast<Bytef*>(block.data());
  z.avail_out = kMiB;
  deflate(&z, Z_FULL_FLUSH);
  block.resize(kMiB - z.avail_out);
  deflateEnd(&z);

  const uLong crc_block = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), kMiB);
  const uLong adler_block = adler32(1, reinterpret_cast<const Bytef*>(zeros.data()), kMiB);
  uLong crc = 0;
  uLong adler = 1;
  std::string out = gzip ? std::string("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10) : std::string("\x78\xda");
  for (size_t i = 0; i < mib; ++i) {
    out += block;
    crc = crc32_combine(crc, crc_block, kMiB);
    adler = adler32_combine(adler, adler_block, kMiB);
  }
  out += std::string("\x03\x00", 2);  // an empty final block
  if (gzip) {
    append_le32(out, static_cast<uint32_t>(crc));
    append_le32(out, static_cast<uint32_t>(mib * kMiB));
  } else {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((adler >> (8 * i)) & 0xFF));
  }
  return out;
}

// `bytes` in the gzip format, compressed for real.
inline std::string gzipped(const std::string& bytes) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// `bytes` in the zlib format ("deflate"), compressed for real.
inline std::string zlib_deflated(const std::string& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
            static_cast<uLong>(bytes.size()), 6);
  out.resize(size);
  return out;
}

// `bytes` in brotli, compressed for real.
inline std::string brotli_compressed(const std::string& bytes) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  std::string out(size, '\0');
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                        reinterpret_cast<const uint8_t*>(bytes.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// `mib` MiB of zero bytes in brotli, compressed a MiB at a time.
inline std::string zeros_brotli(size_t mib) {
  BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, 1);
  const std::string zeros(kMiB, '\0');
  std::string out;
  char piece[64 * 1024];
  for (size_t i = 0; i <= mib; ++i) {
    const bool last = i == mib;
    size_t avail_in = last ? 0 : kMiB;
    const auto* next_in = reinterpret_cast<const uint8_t*>(zeros.data());
    do {
      size_t avail_out = sizeof piece;
      auto* next_out = reinterpret_cast<uint8_t*>(piece);
      BrotliEncoderCompressStream(state, last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS, &avail_in,
                                  &next_in, &avail_out, &next_out, nullptr);
      out.append(piece, sizeof piece - avail_out);
    } while (avail_in > 0 || BrotliEncoderHasMoreOutput(state) || (last && !BrotliEncoderIsFinished(state)));
  }
  BrotliEncoderDestroyInstance(state);
  return out;
}

}  // namespace tavelin::http::testing
