/*
 * Checks the fixed grant list and the decisions of acl::allowed. The first case counts the granted
 * names per plug-in. The second runs a table of command, window label, local-origin flag and
 * expected answer, including malformed names and the channel fetch command.
 */
#include "app/acl.h"

#include <gtest/gtest.h>

#include <map>

namespace tavelin {
namespace {

TEST(Acl, GrantsNinetyCommandsByPlugin) {
  std::map<std::string, int> by_plugin;
  for (std::string_view name : acl::granted_commands()) {
    const auto bar = name.find('|');
    // "plugin:" is 7 characters, so this takes the text up to the bar: in "plugin:app|name" the
    // bar is at 10, giving "app".
    by_plugin[std::string(name.substr(7, bar - 7))]++;
  }
  EXPECT_EQ(acl::granted_commands().size(), 90u);
  EXPECT_EQ(by_plugin, (std::map<std::string, int>{{"app", 7}, {"deep-link", 1}, {"event", 4}, {"image", 5},
                                                   {"menu", 22}, {"path", 8}, {"resources", 1}, {"shell", 1},
                                                   {"tray", 11}, {"webview", 4}, {"window", 26}}));
}

// Names that only start or extend a granted one, such as "plugin:event" or
// "plugin:event|listen|extra", are refused because the lookup matches whole names. The channel
// fetch passes even with the local flag false.
TEST(Acl, Decisions) {
  struct Case {
    const char* command;
    const char* window;
    bool local;
    bool want;
  } cases[] = {
      {"plugin:shell|open", "main", true, true},
      {"plugin:shell|open", "main", false, false},  // a remote page never gets a grant
      {"plugin:shell|open", "other", true, false},
      {"plugin:shell|execute", "main", true, false},
      {"plugin:shell|spawn", "main", true, false},
      {"plugin:deep-link|register", "main", true, false},
      {"plugin:deep-link|get_current", "main", true, true},
      {"plugin:window|title", "main", true, true},
      {"plugin:window|set_title", "main", true, false},
      {"plugin:webview|print", "main", true, false},
      {"plugin:nothing|here", "main", true, false},
      {"plugin:event", "main", true, false},
      {"plugin:event|listen|extra", "main", true, false},
      {"plugin:event|listen", "main", true, true},
      {"plugin:__TAVELIN_CHANNEL__|fetch", "main", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(acl::allowed(c.command, c.window, c.local), c.want) << c.command << " " << c.window << " " << c.local;
  }
}

}  // namespace
}  // namespace tavelin
