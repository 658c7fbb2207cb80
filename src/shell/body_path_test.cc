// Who may read a held body through the private scheme, and what the others
// are answered.
#include "shell/body_path.h"

#include <gtest/gtest.h>

namespace tavelin::shell {
namespace {

TEST(BodyPath, OnlyOwnPagesReadAHeldBody) {
  HeldBodies held;
  const std::string handle = held.hold("{\"a\":1}");
  const std::vector<std::string> own = {"tavelin-app://localhost", "http://localhost:1420"};
  const std::string page = "tavelin-app://localhost/assets/body.worker.js";
  struct Case {
    const char* name;
    std::string method, rest, origin, referer;
    int status;
    std::string text;
  } cases[] = {
      {"own worker, same origin", "GET", handle, "", page, 200, ""},
      {"own origin named", "GET", handle, "tavelin-app://localhost", "", 200, ""},
      {"development server", "GET", handle, "http://localhost:1420", "", 200, ""},
      {"foreign origin", "GET", handle, "https://evil.example", page, 403, "Forbidden"},
      {"foreign referer", "GET", handle, "", "https://evil.example/page", 403, "Forbidden"},
      {"own name as a prefix of a foreign host", "GET", handle, "", "tavelin-app://localhost.evil/x", 403, "Forbidden"},
      {"no caller named", "GET", handle, "", "", 403, "Forbidden"},
      {"not a read", "POST", handle, "", page, 405, "a held body is only read"},
      {"unknown handle", "GET", "00000000000000000000000000000000", "", page, 404,
       "Response body 00000000000000000000000000000000 is no longer held"},
  };
  for (const Case& c : cases) {
    BodyAnswer a = answer_body_request(&held, c.method, c.rest, c.origin, c.referer, own);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.text, c.text) << c.name;
    EXPECT_EQ(a.body != nullptr, c.status == 200) << c.name;
    if (a.body) EXPECT_EQ(*a.body, "{\"a\":1}") << c.name;
  }
  EXPECT_EQ(answer_body_request(nullptr, "GET", handle, "", page, own).status, 404);
}

}  // namespace
}  // namespace tavelin::shell
