// The built-ins this shell provides must all be granted to the window:
// anything else would be unreachable code behind the permission check.
#include "shell/gtk/builtins.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/acl.h"

namespace tavelin::shell::gtk {
namespace {

TEST(Builtins, EveryProvidedCommandIsGranted) {
  auto granted = acl::granted_commands();
  for (std::string_view name : provided_builtins()) {
    EXPECT_TRUE(std::binary_search(granted.begin(), granted.end(), name)) << name;
  }
}

}  // namespace
}  // namespace tavelin::shell::gtk
