// The holding place of the window's response bodies: bounds, eviction
// order, the newest body kept whatever its size, unknown handles.
#include "http/held_bodies.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace tavelin {
namespace {

// Each case holds bodies of the given sizes under its own bounds, then checks which handles still
// find a body; eviction always takes the oldest first.
TEST(HeldBodies, KeepsTheNewestWithinBothBounds) {
  struct Case {
    const char* name;
    size_t max_entries, max_bytes;
    std::vector<size_t> sizes;  // held in this order
    std::vector<bool> kept;     // afterwards, per body
  } cases[] = {
      {"all fit", 4, 100, {10, 10, 10}, {true, true, true}},
      {"entry bound drops the oldest", 2, 100, {10, 10, 10}, {false, true, true}},
      {"byte bound drops the oldest", 4, 25, {10, 10, 10}, {false, true, true}},
      {"byte bound drops several", 4, 25, {10, 10, 24}, {false, false, true}},
      {"newest kept alone when larger than the bound", 4, 25, {10, 40}, {false, true}},
      {"a larger one evicted by a later small one", 4, 45, {40, 10}, {false, true}},
  };
  // A fresh holder per case, so no case sees another's bodies.
  for (const Case& c : cases) {
    HeldBodies held({c.max_entries, c.max_bytes});
    std::vector<std::string> handles;
    for (size_t size : c.sizes) handles.push_back(held.hold(std::string(size, 'x')));
    // Totals are summed from what `find` still answers, so `bytes()` and `count()` must agree
    // exactly with the bodies actually kept.
    size_t bytes = 0, count = 0;
    for (size_t i = 0; i < handles.size(); ++i) {
      auto body = held.find(handles[i]);
      EXPECT_EQ(body != nullptr, c.kept[i]) << c.name << ", body " << i;
      if (body) {
        EXPECT_EQ(body->size(), c.sizes[i]) << c.name;
        bytes += body->size();
        ++count;
      }
    }
    EXPECT_EQ(held.bytes(), bytes) << c.name;
    EXPECT_EQ(held.count(), count) << c.name;
  }
}

// The body is "[" plus 20000 digits, 19999 commas and "]", 40001 bytes; the bound is 100002. Two
// bodies take 80002, but an index over 20000 bytes pushes the total past it.
TEST(HeldBodies, TheBoundCountsEachBodysIndexToo) {
  // An array of small numbers: an index about twice the body.
  std::string body = "[";
  for (int i = 0; i < 20000; ++i) body += std::string(i ? "," : "") + std::to_string(i % 10);
  body += "]";
  const size_t size = body.size();
  HeldBodies held({8, size * 5 / 2});
  const std::string first = held.hold(body);
  // `ask` waits for the task's index and then stores its measured size in the slot, which is the
  // size `keep` adds to the bound at the next `hold`.
  ASSERT_TRUE(held.ask(first, R"(["open"])").ok());
  ASSERT_TRUE(held.ask(first, R"(["treeLayout",null])").ok());
  // Guarantees the first index alone exceeds the 20001 bytes left free, so the eviction below
  // comes from the index, not the bodies.
  ASSERT_GT(held.index_bytes(), size / 2);
  // Two bodies fit the bound, but not with the first one's index.
  const std::string second = held.hold(body);
  EXPECT_EQ(held.find(first), nullptr);
  EXPECT_NE(held.find(second), nullptr);
  EXPECT_EQ(held.count(), 1u);
}

// With one entry allowed, holding "second" drops "first"; a dropped handle, a never-issued one and
// an empty one all give the same message.
TEST(HeldBodies, UnknownAndDroppedHandlesGiveAClearError) {
  HeldBodies held({1, 1000});
  const std::string first = held.hold("first");
  auto found = held.get(first);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(**found, "first");
  held.hold("second");
  for (const std::string& handle : {first, std::string("0123"), std::string()}) {
    auto gone = held.get(handle);
    ASSERT_FALSE(gone.ok()) << handle;
    EXPECT_EQ(gone.error(), "Response body " + handle + " is no longer held");
  }
}

// `find` hands out shared ownership, so popping the entry leaves this reader's copy alive.
TEST(HeldBodies, ABodyBeingReadOutlivesItsEviction) {
  HeldBodies held({1, 1000});
  auto reading = held.find(held.hold("in use"));
  held.hold("newer");
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(*reading, "in use");
}

// The 64-entry bound keeps every body, and the set checks that no two handles repeat.
TEST(HeldBodies, HandlesAreDistinctHex) {
  HeldBodies held({64, 1000});
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string h = held.hold("b");
    EXPECT_EQ(h.size(), 32u);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos) << h;
    seen.insert(h);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(HeldBodies, EachBodyIsIndexedAndItsIndexGoesWithIt) {
  HeldBodies held({1, 1 << 20});
  const std::string first = held.hold("{\"list\":[1,2,3],\"name\":\"a\"}");
  Result<std::string> opened = held.ask(first, "[\"open\"]");
  ASSERT_TRUE(opened.ok()) << opened.error();
  // rawLength counts the 27 bytes of the body as held.
  EXPECT_EQ(*opened, "{\"isJson\":true,\"rawLength\":27}");
  Result<std::string> count = held.ask(first, "[\"search\",\"A\"]");
  ASSERT_TRUE(count.ok());
  // The query "A" is counted as 2 against a body whose only letters a are lower-case, in "name"
  // and in the value "a".
  EXPECT_EQ(*count, "2");
  const size_t with_first = held.index_bytes();
  EXPECT_GT(with_first, 0u);
  EXPECT_EQ(*held.display_text(first).value(), "{\n  \"list\": [\n    1,\n    2,\n    3\n  ],\n  \"name\": \"a\"\n}");

  // The second body drops the first, and the first's index with it.
  const std::string second = held.hold("x");
  ASSERT_TRUE(held.ask(second, "[\"open\"]").ok());
  // `index_bytes` sums only the indexes of bodies still held.
  EXPECT_LT(held.index_bytes(), with_first);
  // `slot_of` finds nothing for a dropped handle, so both `ask` and `display_text` fail before any
  // wait.
  Result<std::string> gone = held.ask(first, "[\"open\"]");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), unknown_body_message(first));
  Result<std::shared_ptr<const std::string>> gone_text = held.display_text(first);
  ASSERT_FALSE(gone_text.ok());
  EXPECT_EQ(gone_text.error(), unknown_body_message(first));
  EXPECT_FALSE(held.ask(second, "[\"nope\"]").ok());
}

// A body held only to be read in parts (the desktop store's extraction) has
// no index: its bytes are there, its questions answer an error at once.
TEST(HeldBodies, ABodyHeldUnviewedIsReadableButNotIndexed) {
  // Default limits: 8 entries, 512 MiB.
  HeldBodies held;
  // An unviewed slot is ready from the start with no index, so `wait` returns at once with null.
  const std::string handle = held.hold("{\"collections\":[]}", HeldBodies::Viewed::kNo);
  Result<std::shared_ptr<const std::string>> body = held.get(handle);
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(**body, "{\"collections\":[]}");
  EXPECT_EQ(held.index_bytes(), 0u);
  Result<std::string> opened = held.ask(handle, "[\"open\"]");
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().find("not for the response viewer"), std::string::npos) << opened.error();
  Result<std::shared_ptr<const std::string>> text = held.display_text(handle);
  ASSERT_FALSE(text.ok());
  // Both questions reach the same null-index check, so they give the same error.
  EXPECT_EQ(text.error(), opened.error());
}

}  // namespace
}  // namespace tavelin
