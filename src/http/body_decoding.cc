// Encoding detection and decoding of response bodies.
//
// The label table and the set of encodings follow the Encoding Standard.
// Valid UTF-8, by far the common case, is recognised eight bytes at a time
// and returned as it came; only bodies with errors or in other encodings are
// rewritten.
#include "http/body_decoding.h"

#include "base/ascii.h"
#include "base/utf8.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>

namespace tavelin::http {
namespace {

// U+FFFD as UTF-8, appended once for each malformed sequence or unit.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Selects which decoder decode_as runs for an encoding.
enum class Kind {
  kUtf8,
  kUtf16Le,
  kUtf16Be,
  kSingleByte,  // 0x00-0x7F as ASCII, the rest from a table built once
  kMultiByte,   // streamed through iconv
  kUserDefined,
  kReplacement,
};

// One row of kEncodings; `iconv_name` is null for the kinds decoded without iconv.
struct EncodingInfo {
  std::string_view name;  // the standard's name
  Kind kind;
  const char* iconv_name;  // for the legacy encodings
};

// Indexes into kEncodings, used by the label table.
enum E : uint8_t {
  // Each value is also the row number of its encoding in kEncodings, so this order and the table's
  // must agree; the static_assert below checks only their counts.
  UTF8, IBM866, ISO2, ISO3, ISO4, ISO5, ISO6, ISO7, ISO8, ISO8I, ISO10, ISO13, ISO14, ISO15, ISO16,
  KOI8R, KOI8U, MAC, W874, W1250, W1251, W1252, W1253, W1254, W1255, W1256, W1257, W1258, MACCYR,
  GBK, GB18030, BIG5, EUCJP, ISO2022JP, SJIS, EUCKR, REPL, UTF16BE, UTF16LE, XUSER, kEncodingCount
};

// Several standard names share one iconv table, e.g. ISO-8859-8 and ISO-8859-8-I, and GBK and
// gb18030.
constexpr EncodingInfo kEncodings[] = {
    {"UTF-8", Kind::kUtf8, nullptr},
    {"IBM866", Kind::kSingleByte, "IBM866"},
    {"ISO-8859-2", Kind::kSingleByte, "ISO-8859-2"},
    {"ISO-8859-3", Kind::kSingleByte, "ISO-8859-3"},
    {"ISO-8859-4", Kind::kSingleByte, "ISO-8859-4"},
    {"ISO-8859-5", Kind::kSingleByte, "ISO-8859-5"},
    {"ISO-8859-6", Kind::kSingleByte, "ISO-8859-6"},
    {"ISO-8859-7", Kind::kSingleByte, "ISO-8859-7"},
    {"ISO-8859-8", Kind::kSingleByte, "ISO-8859-8"},
    {"ISO-8859-8-I", Kind::kSingleByte, "ISO-8859-8"},
    {"ISO-8859-10", Kind::kSingleByte, "ISO-8859-10"},
    {"ISO-8859-13", Kind::kSingleByte, "ISO-8859-13"},
    {"ISO-8859-14", Kind::kSingleByte, "ISO-8859-14"},
    {"ISO-8859-15", Kind::kSingleByte, "ISO-8859-15"},
    {"ISO-8859-16", Kind::kSingleByte, "ISO-8859-16"},
    {"KOI8-R", Kind::kSingleByte, "KOI8-R"},
    {"KOI8-U", Kind::kSingleByte, "KOI8-U"},
    {"macintosh", Kind::kSingleByte, "MACINTOSH"},
    {"windows-874", Kind::kSingleByte, "CP874"},
    {"windows-1250", Kind::kSingleByte, "CP1250"},
    {"windows-1251", Kind::kSingleByte, "CP1251"},
    {"windows-1252", Kind::kSingleByte, "CP1252"},
    {"windows-1253", Kind::kSingleByte, "CP1253"},
    {"windows-1254", Kind::kSingleByte, "CP1254"},
    {"windows-1255", Kind::kSingleByte, "CP1255"},
    {"windows-1256", Kind::kSingleByte, "CP1256"},
    {"windows-1257", Kind::kSingleByte, "CP1257"},
    {"windows-1258", Kind::kSingleByte, "CP1258"},
    {"x-mac-cyrillic", Kind::kSingleByte, "MAC-CYRILLIC"},
    // The standard decodes GBK with the gb18030 decoder, Big5 with the
    // HKSCS extensions, and Shift_JIS and EUC-KR as the Windows code pages.
    {"GBK", Kind::kMultiByte, "GB18030"},
    {"gb18030", Kind::kMultiByte, "GB18030"},
    {"Big5", Kind::kMultiByte, "BIG5-HKSCS"},
    {"EUC-JP", Kind::kMultiByte, "EUC-JP"},
    {"ISO-2022-JP", Kind::kMultiByte, "ISO-2022-JP"},
    {"Shift_JIS", Kind::kMultiByte, "CP932"},
    {"EUC-KR", Kind::kMultiByte, "CP949"},
    {"replacement", Kind::kReplacement, nullptr},
    {"UTF-16BE", Kind::kUtf16Be, nullptr},
    {"UTF-16LE", Kind::kUtf16Le, nullptr},
    {"x-user-defined", Kind::kUserDefined, nullptr},
};
// Fails to compile when a row is added to kEncodings without a matching enumerator, or the
// reverse.
static_assert(std::size(kEncodings) == kEncodingCount);

// Maps one lower-case label to an index into kEncodings.
struct Label {
  std::string_view label;
  E encoding;
};

// Sorted by label for the search.
constexpr Label kLabels[] = {
    {"866", IBM866}, {"ansi_x3.4-1968", W1252}, {"arabic", ISO6}, {"ascii", W1252},
    {"asmo-708", ISO6}, {"big5", BIG5}, {"big5-hkscs", BIG5}, {"chinese", GBK},
    {"cn-big5", BIG5}, {"cp1250", W1250}, {"cp1251", W1251}, {"cp1252", W1252},
    {"cp1253", W1253}, {"cp1254", W1254}, {"cp1255", W1255}, {"cp1256", W1256},
    {"cp1257", W1257}, {"cp1258", W1258}, {"cp819", W1252}, {"cp866", IBM866},
    {"csbig5", BIG5}, {"cseuckr", EUCKR}, {"cseucpkdfmtjapanese", EUCJP}, {"csgb2312", GBK},
    {"csibm866", IBM866}, {"csiso2022jp", ISO2022JP}, {"csiso2022kr", REPL}, {"csiso58gb231280", GBK},
    {"csiso88596e", ISO6}, {"csiso88596i", ISO6}, {"csiso88598e", ISO8}, {"csiso88598i", ISO8I},
    {"csisolatin1", W1252}, {"csisolatin2", ISO2}, {"csisolatin3", ISO3}, {"csisolatin4", ISO4},
    {"csisolatin5", W1254}, {"csisolatin6", ISO10}, {"csisolatin9", ISO15}, {"csisolatinarabic", ISO6},
    {"csisolatincyrillic", ISO5}, {"csisolatingreek", ISO7}, {"csisolatinhebrew", ISO8}, {"cskoi8r", KOI8R},
    {"csksc56011987", EUCKR}, {"csmacintosh", MAC}, {"csshiftjis", SJIS}, {"csunicode", UTF16LE},
    {"cyrillic", ISO5}, {"dos-874", W874}, {"ecma-114", ISO6}, {"ecma-118", ISO7},
    {"elot_928", ISO7}, {"euc-jp", EUCJP}, {"euc-kr", EUCKR}, {"gb18030", GB18030},
    {"gb2312", GBK}, {"gb_2312", GBK}, {"gb_2312-80", GBK}, {"gbk", GBK},
    {"greek", ISO7}, {"greek8", ISO7}, {"hebrew", ISO8}, {"hz-gb-2312", REPL},
    {"ibm819", W1252}, {"ibm866", IBM866}, {"iso-10646-ucs-2", UTF16LE}, {"iso-2022-cn", REPL},
    {"iso-2022-cn-ext", REPL}, {"iso-2022-jp", ISO2022JP}, {"iso-2022-kr", REPL}, {"iso-8859-1", W1252},
    {"iso-8859-10", ISO10}, {"iso-8859-11", W874}, {"iso-8859-13", ISO13}, {"iso-8859-14", ISO14},
    {"iso-8859-15", ISO15}, {"iso-8859-16", ISO16}, {"iso-8859-2", ISO2}, {"iso-8859-3", ISO3},
    {"iso-8859-4", ISO4}, {"iso-8859-5", ISO5}, {"iso-8859-6", ISO6}, {"iso-8859-6-e", ISO6},
    {"iso-8859-6-i", ISO6}, {"iso-8859-7", ISO7}, {"iso-8859-8", ISO8}, {"iso-8859-8-e", ISO8},
    {"iso-8859-8-i", ISO8I}, {"iso-8859-9", W1254}, {"iso-ir-100", W1252}, {"iso-ir-101", ISO2},
    {"iso-ir-109", ISO3}, {"iso-ir-110", ISO4}, {"iso-ir-126", ISO7}, {"iso-ir-127", ISO6},
    {"iso-ir-138", ISO8}, {"iso-ir-144", ISO5}, {"iso-ir-148", W1254}, {"iso-ir-149", EUCKR},
    {"iso-ir-157", ISO10}, {"iso-ir-58", GBK}, {"iso8859-1", W1252}, {"iso8859-10", ISO10},
    {"iso8859-11", W874}, {"iso8859-13", ISO13}, {"iso8859-14", ISO14}, {"iso8859-15", ISO15},
    {"iso8859-2", ISO2}, {"iso8859-3", ISO3}, {"iso8859-4", ISO4}, {"iso8859-5", ISO5},
    {"iso8859-6", ISO6}, {"iso8859-7", ISO7}, {"iso8859-8", ISO8}, {"iso8859-9", W1254},
    {"iso88591", W1252}, {"iso885910", ISO10}, {"iso885911", W874}, {"iso885913", ISO13},
    {"iso885914", ISO14}, {"iso885915", ISO15}, {"iso88592", ISO2}, {"iso88593", ISO3},
    {"iso88594", ISO4}, {"iso88595", ISO5}, {"iso88596", ISO6}, {"iso88597", ISO7},
    {"iso88598", ISO8}, {"iso88599", W1254}, {"iso_8859-1", W1252}, {"iso_8859-15", ISO15},
    {"iso_8859-1:1987", W1252}, {"iso_8859-2", ISO2}, {"iso_8859-2:1987", ISO2}, {"iso_8859-3", ISO3},
    {"iso_8859-3:1988", ISO3}, {"iso_8859-4", ISO4}, {"iso_8859-4:1988", ISO4}, {"iso_8859-5", ISO5},
    {"iso_8859-5:1988", ISO5}, {"iso_8859-6", ISO6}, {"iso_8859-6:1987", ISO6}, {"iso_8859-7", ISO7},
    {"iso_8859-7:1987", ISO7}, {"iso_8859-8", ISO8}, {"iso_8859-8:1988", ISO8}, {"iso_8859-9", W1254},
    {"iso_8859-9:1989", W1254}, {"koi", KOI8R}, {"koi8", KOI8R}, {"koi8-r", KOI8R},
    {"koi8-ru", KOI8U}, {"koi8-u", KOI8U}, {"koi8_r", KOI8R}, {"korean", EUCKR},
    {"ks_c_5601-1987", EUCKR}, {"ks_c_5601-1989", EUCKR}, {"ksc5601", EUCKR}, {"ksc_5601", EUCKR},
    {"l1", W1252}, {"l2", ISO2}, {"l3", ISO3}, {"l4", ISO4},
    {"l5", W1254}, {"l6", ISO10}, {"l9", ISO15}, {"latin1", W1252},
    {"latin2", ISO2}, {"latin3", ISO3}, {"latin4", ISO4}, {"latin5", W1254},
    {"latin6", ISO10}, {"logical", ISO8I}, {"mac", MAC}, {"macintosh", MAC},
    {"ms932", SJIS}, {"ms_kanji", SJIS}, {"replacement", REPL}, {"shift-jis", SJIS},
    {"shift_jis", SJIS}, {"sjis", SJIS}, {"sun_eu_greek", ISO7}, {"tis-620", W874},
    {"ucs-2", UTF16LE}, {"unicode", UTF16LE}, {"unicode-1-1-utf-8", UTF8}, {"unicode11utf8", UTF8},
    {"unicode20utf8", UTF8}, {"unicodefeff", UTF16LE}, {"unicodefffe", UTF16BE}, {"us-ascii", W1252},
    {"utf-16", UTF16LE}, {"utf-16be", UTF16BE}, {"utf-16le", UTF16LE}, {"utf-8", UTF8},
    {"utf8", UTF8}, {"visual", ISO8}, {"windows-1250", W1250}, {"windows-1251", W1251},
    {"windows-1252", W1252}, {"windows-1253", W1253}, {"windows-1254", W1254}, {"windows-1255", W1255},
    {"windows-1256", W1256}, {"windows-1257", W1257}, {"windows-1258", W1258}, {"windows-31j", SJIS},
    {"windows-874", W874}, {"windows-949", EUCKR}, {"x-cp1250", W1250}, {"x-cp1251", W1251},
    {"x-cp1252", W1252}, {"x-cp1253", W1253}, {"x-cp1254", W1254}, {"x-cp1255", W1255},
    {"x-cp1256", W1256}, {"x-cp1257", W1257}, {"x-cp1258", W1258}, {"x-euc-jp", EUCJP},
    {"x-gbk", GBK}, {"x-mac-cyrillic", MACCYR}, {"x-mac-roman", MAC}, {"x-mac-ukrainian", MACCYR},
    {"x-sjis", SJIS}, {"x-unicode20utf8", UTF8}, {"x-user-defined", XUSER}, {"x-x-big5", BIG5},
};

// Checked at compile time: each label must compare strictly greater than the one before, which
// also rules out duplicates.
constexpr bool labels_sorted() {
  for (size_t i = 1; i < std::size(kLabels); ++i) {
    if (!(kLabels[i - 1].label < kLabels[i].label)) return false;
  }
  return true;
}
static_assert(labels_sorted(), "the label search needs ascending labels");

// Tab, line feed, form feed, carriage return and space; vertical tab is not included.
bool is_ascii_whitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_ascii_whitespace(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_whitespace(s.back())) s.remove_suffix(1);
  return s;
}

// Labels are trimmed and ASCII-lowercased before the binary search, e.g. " Latin1 " becomes
// "latin1", which maps to W1252 and so to the row named "windows-1252".
const EncodingInfo* find_encoding(std::string_view label) {
  label = trim(label);
  std::string lower(label);
  for (char& c : lower) c = ascii_lower(c);
  // lower_bound finds the first label not less than `lower`; the equality test below rejects a
  // near miss such as "latin" landing on "latin1".
  const auto* it = std::lower_bound(std::begin(kLabels), std::end(kLabels), lower,
                                    [](const Label& l, const std::string& x) { return l.label < x; });
  if (it == std::end(kLabels) || it->label != lower) return nullptr;
  return &kEncodings[it->encoding];
}

// ---- UTF-8 -------------------------------------------------------------

// Length of the longest valid UTF-8 prefix of s[from..].
std::string decode_utf8(std::string bytes, size_t skip) {
  // Fast path: when everything after the skipped bytes is valid, the input string itself is
  // returned, with only the skipped prefix erased.
  const std::string_view s(bytes);
  size_t run = utf8::valid_prefix(s, skip);
  if (skip + run == s.size()) {
    if (skip) bytes.erase(0, skip);
    return bytes;
  }
  std::string out;
  // One eighth extra is reserved for replacements, which take three bytes each.
  out.reserve(s.size() + s.size() / 8);
  size_t i = skip;
  while (i < s.size()) {
    // Copies the valid run that precedes the current position.
    out.append(s.substr(i, run));
    i += run;
    if (i >= s.size()) break;
    size_t bad;
    // Only the count written to `bad` is used: it is how many bytes the single U+FFFD below
    // replaces.
    utf8::sequence_length(s, i, bad);
    out.append(kReplacement);
    i += bad;
    run = utf8::valid_prefix(s, i);
  }
  return out;
}

// ---- UTF-16 ------------------------------------------------------------

std::string decode_utf16(std::string_view s, bool big_endian) {
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  // Builds one 16-bit unit from two bytes in the chosen order, e.g. 0x00 0x41 gives 0x0041
  // big-endian and 0x4100 little-endian.
  const auto unit = [&](size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(s[i]);
    const auto b = static_cast<unsigned char>(s[i + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  size_t i = 0;
  // Only whole two-byte units are read here; a final odd byte is left for the check after the
  // loop.
  while (i + 1 < s.size()) {
    const char16_t u = unit(i);
    i += 2;
    // Units outside the surrogate range D800-DFFF are code points by themselves.
    if (u < 0xD800 || u > 0xDFFF) {
      utf8::append(out, u);
      continue;
    }
    // A trail surrogate alone, or a lead surrogate not followed by one, is
    // an error; the unit after a lone lead is read again on its own.
    if (u <= 0xDBFF && i + 1 < s.size()) {
      const char16_t next = unit(i);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        i += 2;
        // A lead and a trail surrogate combine, e.g. D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = U+1F600.
        utf8::append(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (next - 0xDC00));
        continue;
      }
    }
    // Only the bad unit has been consumed at this point, so the following unit is decoded afresh
    // on the next pass.
    out.append(kReplacement);
  }
  if (i < s.size()) out.append(kReplacement);  // an odd byte at the end
  return out;
}

// ---- Legacy encodings through iconv ----------------------------------------

constexpr char32_t kUndefined = 0xFFFFFFFF;

// Maps the bytes 0x80-0xFF of a single-byte encoding.
using HighTable = std::array<char32_t, 128>;

// Converts one byte to UTF-32LE and returns its first code point, or kUndefined when iconv rejects
// the byte or writes nothing.
char32_t iconv_one_byte(iconv_t cd, unsigned char byte) {
  // Resets the shift state so that bytes converted earlier cannot affect this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[1] = {static_cast<char>(byte)};
  char* inp = in;
  size_t inleft = 1;
  unsigned char out[16];
  char* outp = reinterpret_cast<char*>(out);
  size_t outleft = sizeof out;
  if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1)) return kUndefined;
  // Code pages with combining marks hold a base letter back until flushed.
  iconv(cd, nullptr, nullptr, &outp, &outleft);
  // Fewer than four output bytes means no complete code point came out.
  if (sizeof out - outleft < 4) return kUndefined;
  // Assembles the first code point from its four little-endian bytes; any further output is
  // ignored.
  return static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
}

// Starts with every high byte undefined; if iconv_open fails, the table stays undefined apart from
// the windows-* fill below, so those bytes decode to U+FFFD.
HighTable build_table(E index) {
  HighTable table;
  table.fill(kUndefined);
  const EncodingInfo& info = kEncodings[index];
  iconv_t cd = iconv_open("UTF-32LE", info.iconv_name);
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    for (size_t b = 0x80; b <= 0xFF; ++b) table[b - 0x80] = iconv_one_byte(cd, static_cast<unsigned char>(b));
    iconv_close(cd);
  }
  // The standard gives the Windows code pages' unassigned bytes of
  // 0x80-0x9F their C1 controls.
  if (info.name.starts_with("windows-")) {
    // Only bytes iconv left undefined are filled, each with the code point of its own value, e.g.
    // 0x81 becomes U+0081.
    for (size_t b = 0x80; b <= 0x9F; ++b) {
      if (table[b - 0x80] == kUndefined) table[b - 0x80] = static_cast<char32_t>(b);
    }
  }
  // The standard's KOI8-U has the two Belarusian letters of KOI8-RU.
  if (index == KOI8U) {
    // Set after the iconv pass, so these two entries hold whatever iconv returned for them.
    table[0xAE - 0x80] = 0x045E;
    table[0xBE - 0x80] = 0x040E;
  }
  return table;
}

// One table and one once_flag per encoding, so each table is built at most once, on first use,
// even under concurrent calls; the returned reference lives for the whole program.
const HighTable& high_table(E index) {
  static std::array<std::once_flag, kEncodingCount> once;
  static std::array<HighTable, kEncodingCount> tables;
  std::call_once(once[index], [index] { tables[index] = build_table(index); });
  return tables[index];
}

// ASCII bytes are copied unchanged; each high byte is looked up in the encoding's table and
// becomes U+FFFD where undefined.
std::string decode_single_byte(std::string_view s, E index) {
  const HighTable& table = high_table(index);
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
      continue;
    }
    const char32_t cp = table[b - 0x80];
    if (cp == kUndefined) {
      out.append(kReplacement);
    } else {
      utf8::append(out, cp);
    }
  }
  return out;
}

// Takes the bytes by value because iconv wants a non-const input pointer.
std::string decode_multi_byte(std::string bytes, const char* iconv_name) {
  iconv_t cd = iconv_open("UTF-8", iconv_name);
  // A C library without the table cannot do better than UTF-8.
  if (cd == reinterpret_cast<iconv_t>(-1)) return decode_utf8(std::move(bytes), 0);

  // Starts at twice the input plus 16 bytes; `used` counts the bytes written so far and the string
  // is shrunk to it at the end.
  std::string out(bytes.size() * 2 + 16, '\0');
  size_t used = 0;
  // Makes room for at least `extra` more bytes, at least doubling the size, so repeated growth
  // stays amortised.
  const auto grow = [&](size_t extra) {
    if (out.size() - used < extra) out.resize(std::max(out.size() * 2, used + extra));
  };
  char* inp = bytes.data();
  size_t inleft = bytes.size();
  while (inleft > 0) {
    // Output pointers are rebuilt from `used` on each pass because a resize may move the buffer.
    char* outp = out.data() + used;
    size_t outleft = out.size() - used;
    const size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
    used = out.size() - outleft;
    // A successful call has consumed all input, so the loop condition ends it.
    if (r != static_cast<size_t>(-1)) continue;
    const int error = errno;
    if (error == E2BIG) {
      // Output space ran out: double the buffer and continue where iconv stopped.
      grow(out.size());
      continue;
    }
    // For both EILSEQ and EINVAL one U+FFFD is written before deciding whether to go on.
    grow(kReplacement.size());
    std::memcpy(out.data() + used, kReplacement.data(), kReplacement.size());
    used += kReplacement.size();
    // EINVAL: a sequence cut off by the end of the body.
    if (error != EILSEQ) break;
    // The byte after a bad lead is read again on its own, as the standard's
    // decoders do for an ASCII byte in that place.
    ++inp;
    // Skips one byte past the one iconv rejected, then resumes conversion.
    --inleft;
  }
  // A stateful encoding may still hold output back.
  while (true) {
    char* outp = out.data() + used;
    size_t outleft = out.size() - used;
    const size_t r = iconv(cd, nullptr, nullptr, &outp, &outleft);
    used = out.size() - outleft;
    if (r == static_cast<size_t>(-1) && errno == E2BIG) {
      grow(out.size());
      continue;
    }
    break;
  }
  iconv_close(cd);
  out.resize(used);
  return out;
}

// Bytes 0x80-0xFF map to U+F780 + (b - 0x80), e.g. 0x80 to U+F780 and 0xFF to U+F7FF; each takes
// three UTF-8 bytes, hence the reserve.
std::string decode_user_defined(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      utf8::append(out, 0xF780 + (b - 0x80));
    }
  }
  return out;
}

std::string decode_as(std::string bytes, const EncodingInfo& info) {
  switch (info.kind) {
    case Kind::kUtf8: return decode_utf8(std::move(bytes), 0);
    case Kind::kUtf16Le: return decode_utf16(bytes, false);
    case Kind::kUtf16Be: return decode_utf16(bytes, true);
    // The row's offset in kEncodings is its E value, so `info` must point into that table, as
    // find_encoding's results do.
    case Kind::kSingleByte: return decode_single_byte(bytes, static_cast<E>(&info - kEncodings));
    case Kind::kMultiByte: return decode_multi_byte(std::move(bytes), info.iconv_name);
    case Kind::kUserDefined: return decode_user_defined(bytes);
    // The replacement encoding turns a whole non-empty body into a single U+FFFD; an empty body
    // stays empty.
    case Kind::kReplacement: return bytes.empty() ? std::string() : std::string(kReplacement);
  }
  // Reached only for a Kind value that no case above names.
  return decode_utf8(std::move(bytes), 0);
}

bool starts_with_bytes(const std::string& s, std::string_view prefix) { return std::string_view(s).starts_with(prefix); }

}  // namespace

// The returned view points into the constant table and stays valid for the program's life.
std::optional<std::string_view> encoding_for_label(std::string_view label) {
  const EncodingInfo* info = find_encoding(label);
  if (!info) return std::nullopt;
  return info->name;
}

std::optional<std::string> charset_parameter(std::string_view content_type) {
  // Parameters follow the first ';'; a quoted value may hold ';' itself.
  size_t i = content_type.find(';');
  // Each pass reads one parameter, with `i` on the ';' before it; the loop ends when no ';' is
  // left.
  while (i != std::string_view::npos && i < content_type.size()) {
    ++i;
    // A segment with no '=' before the next ';' is skipped; when neither character follows, there
    // are no more parameters.
    const size_t eq = content_type.find_first_of("=;", i);
    if (eq == std::string_view::npos) return std::nullopt;
    if (content_type[eq] == ';') {
      i = eq;
      continue;
    }
    // The name is trimmed and lowercased, so " Charset " matches "charset".
    std::string name(trim(content_type.substr(i, eq - i)));
    for (char& c : name) c = ascii_lower(c);
    size_t j = eq + 1;
    while (j < content_type.size() && (content_type[j] == ' ' || content_type[j] == '\t')) ++j;
    std::string value;
    // In a quoted value a backslash takes the next character literally; an unclosed quote runs to
    // the end of the value.
    if (j < content_type.size() && content_type[j] == '"') {
      ++j;
      while (j < content_type.size() && content_type[j] != '"') {
        if (content_type[j] == '\\' && j + 1 < content_type.size()) ++j;
        value.push_back(content_type[j]);
        ++j;
      }
      // Anything between the closing quote and the next ';' is ignored.
      i = content_type.find(';', j);
    } else {
      const size_t end = content_type.find(';', j);
      // An unquoted value runs to the next ';' or the end, with surrounding whitespace trimmed.
      value = std::string(trim(content_type.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j)));
      i = end;
    }
    // The first charset parameter wins, e.g. `text/html; Charset="utf-8"` gives "utf-8".
    if (name == "charset") return value;
  }
  return std::nullopt;
}

std::string decode_body(std::string bytes, std::string_view content_type) {
  // A byte-order mark is checked before the charset parameter, so it overrides the header; the
  // UTF-8 mark's three bytes are skipped, not decoded.
  if (starts_with_bytes(bytes, "\xEF\xBB\xBF")) return decode_utf8(std::move(bytes), 3);
  // FE FF marks big-endian UTF-16 and FF FE little-endian; the two mark bytes are dropped before
  // decoding.
  if (starts_with_bytes(bytes, "\xFE\xFF")) return decode_utf16(std::string_view(bytes).substr(2), true);
  if (starts_with_bytes(bytes, "\xFF\xFE")) return decode_utf16(std::string_view(bytes).substr(2), false);
  const std::optional<std::string> label = charset_parameter(content_type);
  const EncodingInfo* info = label ? find_encoding(*label) : nullptr;
  // A missing charset parameter, or a label the table does not list, falls back to UTF-8.
  if (!info) return decode_utf8(std::move(bytes), 0);
  return decode_as(std::move(bytes), *info);
}

}  // namespace tavelin::http
