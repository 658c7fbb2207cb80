/*
 * Tests target parsing, event-name checks and the registry's delivery filtering. Targets go
 * through a helper that flattens each parse result to a short string, so one table compares
 * successes and error texts alike. The registry test registers four listeners on channels 10 to
 * 13. It then checks which channels an emit reaches before and after unlisten and clear.
 */
#include "shell/events.h"

#include <gtest/gtest.h>

namespace tavelin::shell {
namespace {

using nlohmann::json;

// Parses the JSON text and renders the result as "any", "label X" or "error: " followed by the
// message.
std::string target_of(const char* text) {
  json v = json::parse(text);
  Result<EventTarget> t = parse_event_target(&v);
  if (!t.ok()) return "error: " + t.error();
  return t.value().any ? "any" : "label " + t.value().label;
}

TEST(Events, Targets) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {"null", "any"},
      {R"({"kind":"Any"})", "any"},
      {R"({"kind":"Window","label":"main"})", "label main"},
      {R"("main")", "label main"},
      {R"({"kind":"Window"})", "error: invalid event target: kind Window needs a \"label\""},
      {R"({"label":"main"})", "error: invalid event target: missing \"kind\""},
      {"5", "error: invalid event target: expected an object with a \"kind\""},
  };
  for (const auto& c : cases) EXPECT_EQ(target_of(c.json), c.want) << c.json;
  EXPECT_TRUE(parse_event_target(nullptr).value().any);
}

TEST(Events, Names) {
  for (const char* ok : {"deep-link://new-url", "a_b:c/d-1"}) EXPECT_TRUE(check_event_name(ok).ok()) << ok;
  // A space, a dot and a non-ASCII letter each fail, and so does the empty name.
  for (const char* bad : {"", "a b", "a.b", "ü"}) EXPECT_FALSE(check_event_name(bad).ok()) << bad;
}

TEST(Events, DeliveriesFollowEventAndTarget) {
  EventRegistry r;
  const uint64_t any = r.listen("deep-link://new-url", EventTarget{}, 10);
  const uint64_t main = r.listen("deep-link://new-url", EventTarget{false, "main"}, 11);
  r.listen("deep-link://new-url", EventTarget{false, "other"}, 12);
  r.listen("other-event", EventTarget{}, 13);

  auto channels = [&](const std::optional<EventTarget>& to) {
    std::vector<uint64_t> out;
    for (const auto& d : r.deliveries("deep-link://new-url", to, "[\"tavelin://x\"]")) out.push_back(d.channel);
    return out;
  };
  EXPECT_EQ(channels(std::nullopt), (std::vector<uint64_t>{10, 11, 12}));
  EXPECT_EQ(channels(EventTarget{}), (std::vector<uint64_t>{10, 11, 12}));
  // Channel 12 listens for "other" and is skipped, while 13 belongs to another event and never
  // appears.
  EXPECT_EQ(channels(EventTarget{false, "main"}), (std::vector<uint64_t>{10, 11}));

  auto first = r.deliveries("deep-link://new-url", std::nullopt, "[\"tavelin://x\"]").front();
  EXPECT_EQ(json::parse(first.json),
            json::parse(R"({"event":"deep-link://new-url","id":)" + std::to_string(any) +
                        R"(,"payload":["tavelin://x"]})"));

  EXPECT_TRUE(r.unlisten("deep-link://new-url", main));
  EXPECT_FALSE(r.unlisten("deep-link://new-url", main));
  EXPECT_FALSE(r.unlisten("other-event", any));  // the id belongs to another event
  // Unlistening main removes only channel 11, and the remaining listeners keep their order.
  EXPECT_EQ(channels(std::nullopt), (std::vector<uint64_t>{10, 12}));
  r.clear();
  EXPECT_TRUE(channels(std::nullopt).empty());
}

}  // namespace
}  // namespace tavelin::shell
