// Body decoding: byte-order marks, charset labels, legacy encodings and the
// replacement of malformed input.
#include "http/body_decoding.h"

#include <gtest/gtest.h>

namespace tavelin::http {
namespace {

// Turns pairs of hex digits into bytes, so the cases can spell out invalid UTF-8 and
// legacy-encoded bodies that a string literal could not hold. The loop needs two digits left, so
// an odd final digit is dropped: "ABC" yields one byte.
std::string from_hex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Each case passes the bytes of hex to decode_body together with content_type and expects exactly
// want back as UTF-8. The table expects an empty, unknown or utf-7 charset to fall back to UTF-8.
// It expects malformed input to turn into U+FFFD in the counts shown rather than fail. The last
// two cases expect iso-2022-kr to give a single U+FFFD for a non-empty body and nothing for an
// empty one.
TEST(DecodeBody, Cases) {
  struct Case {
    const char* content_type;
    const char* hex;
    const char* want;
  } cases[] = {
      // UTF-8, the default, with one replacement per maximal bad subpart.
      {"", "E282AC", "€"},
      {"application/json", "FF", "\uFFFD"},
      {"", "F09F98", "\uFFFD"},
      {"", "C080", "\uFFFD\uFFFD"},
      {"", "EDA080", "\uFFFD\uFFFD\uFFFD"},
      {"", "E28241", "\uFFFDA"},
      {"", "F4908080", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"text/plain; charset=nonsense", "E282AC", "€"},
      {"text/plain; charset=utf-7", "41", "A"},
      // Byte-order marks decide and are removed, whatever the label says.
      {"text/plain; charset=utf-8", "EFBBBF41", "A"},
      {"text/plain; charset=windows-1251", "EFBBBF41", "A"},
      {"text/plain; charset=iso-8859-1", "FEFF0041", "A"},
      {"", "FFFE4100", "A"},
      // Labels, case and quotes.
      {"text/html; charset=ISO-8859-1", "80E9", "€é"},
      {"text/html; CHARSET=Windows-1252", "80", "€"},
      {"text/plain; format=flowed; charset=\"windows-1252\"", "80", "€"},
      {"text/plain;charset= latin1 ", "E9", "é"},
      {"text/plain; charset=windows-1252", "81", "\u0081"},
      {"text/plain; charset=windows-1251", "CFF0E8E2E5F2", "Привет"},
      {"text/plain; charset=koi8-r", "F0D2C9D7C5D4", "Привет"},
      {"text/plain; charset=iso-8859-7", "E1E2E3", "αβγ"},
      {"text/plain; charset=shift_jis", "93FA967B", "日本"},
      {"text/plain; charset=euc-jp", "C6FCCBDC", "日本"},
      {"text/plain; charset=euc-kr", "C7D1B1B9", "한국"},
      {"text/plain; charset=gbk", "D6D0CEC4", "中文"},
      {"text/plain; charset=gb18030", "D6D0CEC4", "中文"},
      {"text/plain; charset=big5", "A4A4A4E5", "中文"},
      {"text/plain; charset=shift_jis", "4182", "A\uFFFD"},
      {"text/plain; charset=utf-16", "41004200", "AB"},
      {"text/plain; charset=utf-16be", "00410042", "AB"},
      {"text/plain; charset=utf-16le", "3DD800DE", "😀"},
      {"text/plain; charset=utf-16le", "00D8", "\uFFFD"},
      {"text/plain; charset=utf-16le", "00DC4100", "\uFFFDA"},
      {"text/plain; charset=utf-16le", "410042", "A\uFFFD"},
      {"text/plain; charset=x-user-defined", "4180FF", "A\uF780\uF7FF"},
      {"text/plain; charset=iso-2022-kr", "4142", "\uFFFD"},
      {"text/plain; charset=iso-2022-kr", "", ""},
  };
  // The failure message names the case by its content type and hex, since the cases carry no
  // names.
  for (const auto& c : cases) {
    EXPECT_EQ(decode_body(from_hex(c.hex), c.content_type), c.want) << c.content_type << " / " << c.hex;
  }
}

// Only whole copies of the sentence are appended, so the body stays valid UTF-8 throughout while
// mixing one- to four-byte characters. With a plain text/plain type and no charset, it must come
// back byte for byte.
TEST(DecodeBody, LargeValidUtf8IsUnchanged) {
  std::string body;
  while (body.size() < 300000) body += "plain ascii, ünïcödé, 日本語, 😀; ";
  EXPECT_EQ(decode_body(body, "text/plain"), body);
}

// A null want expects encoding_for_label to return no value. The table expects surrounding spaces
// and letter case to be ignored and aliases to fold onto one canonical name. It expects
// near-misses, such as a trailing extra letter, to be rejected.
TEST(EncodingForLabel, Table) {
  struct Case {
    const char* label;
    const char* want;  // nullptr: no encoding
  } cases[] = {
      {"utf-8", "UTF-8"}, {" UTF8 ", "UTF-8"}, {"latin1", "windows-1252"}, {"US-ASCII", "windows-1252"},
      {"iso-8859-9", "windows-1254"}, {"utf-16", "UTF-16LE"}, {"unicodefffe", "UTF-16BE"},
      {"x-mac-ukrainian", "x-mac-cyrillic"}, {"gb2312", "GBK"}, {"iso-2022-cn", "replacement"},
      {"sjis", "Shift_JIS"}, {"logical", "ISO-8859-8-I"}, {"utf-7", nullptr}, {"", nullptr}, {"utf-8x", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = encoding_for_label(c.label);
    if (c.want) {
      // Wrapping want in an optional makes the check fail as well when got is empty.
      EXPECT_EQ(got, std::optional<std::string_view>(c.want)) << c.label;
    } else {
      EXPECT_FALSE(got.has_value()) << c.label;
    }
  }
}

// The table expects charset_parameter to unquote the value and undo backslash escapes. A semicolon
// inside another quoted parameter must not split it. The parameter name's case and the spaces
// around the equals sign and the value are ignored. An empty value is present but empty, and a
// charset with no media type before it is not found.
TEST(CharsetParameter, Table) {
  struct Case {
    const char* content_type;
    const char* want;  // nullptr: none
  } cases[] = {
      {"text/html; charset=utf-8", "utf-8"},
      {"text/html;charset=\"a\\\"b\"", "a\"b"},
      {"text/html; name=\"x;y\"; charset=koi8-r", "koi8-r"},
      {"text/html; Charset = latin1 ", "latin1"},
      {"text/html; charset=", ""},
      {"text/html", nullptr},
      {"charset=utf-8", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = charset_parameter(c.content_type);
    if (c.want) {
      EXPECT_EQ(got, std::optional<std::string>(c.want)) << c.content_type;
    } else {
      EXPECT_FALSE(got.has_value()) << c.content_type;
    }
  }
}

}  // namespace
}  // namespace tavelin::http
