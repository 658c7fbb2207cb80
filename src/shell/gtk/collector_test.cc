/*
 * Checks that collect_in_full sets JSC_useGenerationalGC to "0" only when it is unset, and leaves
 * any existing value untouched. A guard object saves the variable first and restores or unsets it
 * afterwards.
 */
#include "shell/gtk/collector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tavelin::shell::gtk {
namespace {

constexpr const char* kName = "JSC_useGenerationalGC";

// Puts the variable back as it was, so that no other test sees this one's.
class SavedVariable {
 public:
  SavedVariable() {
    if (const char* v = std::getenv(kName)) saved_ = v;
  }
  ~SavedVariable() {
    if (saved_) {
      ::setenv(kName, saved_->c_str(), 1);
    } else {
      ::unsetenv(kName);
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(Collector, WebProcessesCollectInFullUnlessTheEnvironmentChose) {
  struct Case {
    const char* before;  // nullptr: not set
    const char* want;
  } cases[] = {
      {nullptr, "0"},
      {"1", "1"},
      {"true", "true"},
  };
  SavedVariable saved;
  for (const auto& c : cases) {
    if (c.before) {
      ::setenv(kName, c.before, 1);
    } else {
      ::unsetenv(kName);
    }
    // Every case runs in the same process environment, so each case sets or clears the variable
    // itself first.
    collect_in_full();
    const char* now = std::getenv(kName);
    ASSERT_NE(now, nullptr) << (c.before ? c.before : "(not set)");
    EXPECT_STREQ(now, c.want) << (c.before ? c.before : "(not set)");
  }
}

}  // namespace
}  // namespace tavelin::shell::gtk
