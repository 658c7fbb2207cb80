// Rejections of the built-ins read as the command decoder's, down to how a
// value is rendered: none of these cases needs a window.
#include "shell/gtk/builtins.h"

#include <gtest/gtest.h>

#include "shell/gtk/app_state.h"
#include "shell/gtk/bridge.h"

namespace tavelin::shell::gtk {
namespace {

struct Captured : Responder {
  void resolve(std::string json) override { answer = "ok:" + json; }
  void reject(std::string message) override { answer = "err:" + message; }
  std::string answer;
};

std::string run(const std::string& name, const char* args) {
  AppState app;
  auto captured = std::make_shared<Captured>();
  Call call;
  call.name = name;
  call.args = Json::parse(args);
  call.responder = captured;
  EXPECT_TRUE(handle_builtin(app, call)) << name;
  return captured->answer;
}

TEST(Builtins, RejectionsReadAsTheDecodersTexts) {
  struct Case {
    const char* name;
    const char* args;
    const char* want;
  } cases[] = {
      {"plugin:path|basename", R"({"path":3.0})",
       "err:invalid args `path` for command `basename`: invalid type: floating point `3`, expected a string"},
      {"plugin:path|basename", R"({"path":2.5})",
       "err:invalid args `path` for command `basename`: invalid type: floating point `2.5`, expected a string"},
      // A string is rendered quoted with JSON escapes.
      {"plugin:path|join", R"({"paths":"tab\there"})",
       "err:invalid args `paths` for command `join`: invalid type: string \"tab\\there\", expected a sequence"},
      {"plugin:path|basename", R"({"path":[1]})",
       "err:invalid args `path` for command `basename`: invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.name, c.args), c.want) << c.name << " " << c.args;
}

}  // namespace
}  // namespace tavelin::shell::gtk
