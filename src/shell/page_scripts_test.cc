/*
 * Checks the text bridge_script builds around a page script, the delivery call deliver_body
 * writes, and that the constants compiled into this side equal those in wire.json.
 */
#include "shell/page_scripts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "shell/body_path.h"
#include "shell/wire.h"

namespace tavelin::shell {
namespace {

using Json = nlohmann::json;

TEST(PageScripts, OptionsTravelAsOneJsonLiteralInFrontOfTheSource) {
  struct Case {
    std::vector<std::string> origins;
    std::string base;
    std::string want;
  } cases[] = {
      {{"tavelin-app://localhost"},
       "tavelin-app://localhost/__tavelin__/",
       "{\nconst __tavelinBridgeOptions = "
       "{\"origins\":[\"tavelin-app://localhost\"],\"transportBase\":\"tavelin-app://localhost/__tavelin__/\"};\n"
       "SOURCE\n}\n"},
      // A value that would end the literal stays inside it.
      {{"a\"b\\", "x\n};alert(1)//"},
       "",
       "{\nconst __tavelinBridgeOptions = "
       "{\"origins\":[\"a\\\"b\\\\\",\"x\\n};alert(1)//\"],\"transportBase\":\"\"};\nSOURCE\n}\n"},
  };
  for (const auto& c : cases) {
    const std::string script = bridge_script("SOURCE", c.origins, c.base);
    EXPECT_EQ(script, c.want);
    // The literal ends at the first ";\nSOURCE". The hostile origin's newline is written as an
    // escaped backslash-n, so it cannot end the literal early.
    const size_t start = script.find(" = ") + 3, end = script.find(";\nSOURCE");
    // Parsing the literal back proves the escaped values round-trip to the original strings.
    const Json options = Json::parse(script.substr(start, end - start));
    EXPECT_EQ(options["origins"], Json(c.origins));
    EXPECT_EQ(options["transportBase"], c.base);
  }
}

TEST(PageScripts, DeliveryCallNamesEveryArgument) {
  // Zero deliveries still produce a call with an empty array.
  EXPECT_EQ(deliver_body(0), "window.__TAVELIN_IPC_DELIVER__([]);");
  EXPECT_EQ(deliver_body(3), "window.__TAVELIN_IPC_DELIVER__([d0,d1,d2]);");
}

// The page transport imports wire.json as it is; this side compiles the
// header made from it. A constant that one side stops taking from the file
// shows here.
TEST(PageScripts, SharedConstantsAreThoseOfTheFile) {
  // TAVELIN_SOURCE_DIR is a string macro joined to the relative path by literal concatenation.
  std::ifstream in(TAVELIN_SOURCE_DIR "/src/shell/wire.json");
  ASSERT_TRUE(in) << "wire.json not found";
  const Json file = Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  const Json compiled = {
      {"inlineLimit", wire::kInlineLimit},
      {"partBytes", wire::kPartBytes},
      {"channelPrefix", std::string(wire::kChannelPrefix)},
      {"transportPrefix", std::string(wire::kTransportPrefix)},
      {"dataPath", std::string(wire::shared::kDataPath)},
      {"uploadPath", std::string(wire::shared::kUploadPath)},
      {"bodyPath", std::string(kBodyPath)},
      {"bridgeProperty", std::string(wire::shared::kBridgeProperty)},
      {"deliverFunction", std::string(wire::shared::kDeliverFunction)},
      {"messageHandler", std::string(wire::shared::kMessageHandler)},
      {"optionsName", std::string(wire::shared::kOptionsName)},
      {"flushFunction", std::string(wire::shared::kFlushFunction)},
      {"appOrigin", std::string(wire::shared::kAppOrigin)},
  };
  // Comparing whole objects fails on a key present on one side only, not just on a differing
  // value.
  EXPECT_EQ(file, compiled);
}

}  // namespace
}  // namespace tavelin::shell
