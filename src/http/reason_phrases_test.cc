/*
 * Checks reason_phrase against a fixed table. Listed codes from every class, 1xx to 5xx, must give
 * their exact phrase. Codes the table lacks, including 0, 999 and gaps such as 306, must give
 * "Unknown".
 */
#include "http/reason_phrases.h"

#include <gtest/gtest.h>

namespace tavelin::http {
namespace {

TEST(ReasonPhrase, FixedTable) {
  struct Case {
    uint16_t code;
    const char* want;
  } cases[] = {
      {100, "Continue"}, {103, "Early Hints"}, {200, "OK"}, {203, "Non Authoritative Information"},
      {226, "IM Used"}, {308, "Permanent Redirect"}, {413, "Payload Too Large"}, {418, "I'm a teapot"},
      {451, "Unavailable For Legal Reasons"}, {511, "Network Authentication Required"},
      // Not listed.
      {0, "Unknown"}, {299, "Unknown"}, {306, "Unknown"}, {419, "Unknown"}, {509, "Unknown"}, {999, "Unknown"},
  };
  // The code is streamed on failure so the failing row is named.
  for (const auto& c : cases) EXPECT_EQ(reason_phrase(c.code), c.want) << c.code;
}

}  // namespace
}  // namespace tavelin::http
