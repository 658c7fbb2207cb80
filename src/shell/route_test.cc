/*
 * Table tests for route_call against a grant of one name, one window and local origins only, the
 * refusal texts, url_has_origin boundaries, and deep-link extraction from arguments.
 */
#include "shell/route.h"

#include <gtest/gtest.h>

#include "shell/deep_links.h"

namespace tavelin::shell {
namespace {

TEST(Route, BuiltinsNeedAGrantProgramCommandsDoNot) {
  AccessCheck allow = [](std::string_view name, std::string_view label, bool local) {
    // The grant needs all three conditions, so each refused case fails exactly one of them.
    return local && label == "main" && name == "plugin:app|name";
  };
  struct Case {
    const char* name;
    const char* label;
    bool local;
    Route want;
  } cases[] = {
      {"plugin:app|name", "main", true, Route::kBuiltin},
      {"plugin:app|name", "main", false, Route::kRefused},   // a remote page
      {"plugin:app|name", "other", true, Route::kRefused},   // another window
      {"plugin:shell|execute", "main", true, Route::kRefused},
      {"plugin:", "main", true, Route::kRefused},
      {"list_workspaces", "main", false, Route::kProgram},   // never looked up
      {"plugin", "main", true, Route::kProgram},
      {"Plugin:app|name", "main", true, Route::kProgram},
  };
  for (const auto& c : cases) EXPECT_EQ(route_call(c.name, allow, c.label, c.local), c.want) << c.name;
  // A default-constructed AccessCheck is empty, and route_call refuses instead of calling it.
  EXPECT_EQ(route_call("plugin:app|name", AccessCheck(), "main", true), Route::kRefused);
}

TEST(Route, Texts) {
  EXPECT_EQ(not_found_message("x_y"), "Command x_y not found");
  EXPECT_EQ(not_allowed_message("plugin:shell|execute"), "Command plugin:shell|execute not allowed by ACL");
}

TEST(Route, UrlOrigins) {
  struct Case {
    const char* url;
    bool own;
  } cases[] = {
      {"tavelin-app://localhost", true},
      {"tavelin-app://localhost/index.html", true},
      {"tavelin-app://localhost?x", true},
      {"tavelin-app://localhost#x", true},
      {"tavelin-app://localhost.example.com/", false},
      {"tavelin-app://localhost:8080/", false},
      {"https://localhost/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_has_origin(c.url, "tavelin-app://localhost"), c.own) << c.url;
}

TEST(DeepLinks, OnlyLinksOfTheSchemesAreRead) {
  const char* args[] = {"tavelin", "tavelin://auth/callback?token=t&user=u", "--flag", "TAVELIN://x",
                        "tavelinx://y", "/some/file", "tavelin:", nullptr};
  std::vector<std::string> links = deep_links_in(7, const_cast<char**>(args), {"tavelin"});
  EXPECT_EQ(links, (std::vector<std::string>{"tavelin://auth/callback?token=t&user=u", "TAVELIN://x"}));
}

}  // namespace
}  // namespace tavelin::shell
