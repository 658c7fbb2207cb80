/*
 * Checks the Outbox and TokenStore through their public calls. The cases cover one wake per flush,
 * order across kinds and threads, large payloads turned into single-use tokens, splitting into
 * parts, batch limits, dropping of earlier generations, and token expiry.
 */
#include "shell/outbox.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavelin::shell {
namespace {

using wire::DeliveryKind;

TEST(Outbox, WakesOncePerFlushAndKeepsOrder) {
  int wakes = 0;
  Outbox out([&] { ++wakes; });
  TokenStore<Slice> large;
  out.push(DeliveryKind::kMessage, 4, "1", 1);
  out.push(DeliveryKind::kMessage, 4, "2", 1);
  out.push(DeliveryKind::kResolve, 9, "null", 1);
  // Three pushes give one wake because wake_pending_ stays set until a take empties the queue.
  EXPECT_EQ(wakes, 1);
  bool more = true;
  EXPECT_EQ(out.take(large, 1 << 20, 100, 1, more), (std::vector<std::string>{"m4:1", "m4:2", "r9:null"}));
  EXPECT_FALSE(more);
  out.push(DeliveryKind::kReject, 1, "no", 1);
  // The previous take emptied the queue and cleared the pending flag, so this push wakes again.
  EXPECT_EQ(wakes, 2);
}

TEST(Outbox, LargePayloadsTravelAsTokens) {
  Outbox out([] {});
  TokenStore<Slice> large;
  const std::string big(wire::kInlineLimit + 1, 'x');
  out.push(DeliveryKind::kResolve, 2, big, 1);
  // A payload of exactly kInlineLimit bytes stays inline, because take only tokenizes sizes
  // strictly above the limit.
  out.push(DeliveryKind::kResolve, 3, std::string(wire::kInlineLimit, 'y'), 1);
  bool more = true;
  auto items = out.take(large, 1 << 20, 100, 1, more);
  ASSERT_EQ(items.size(), 2u);
  ASSERT_EQ(items[0].substr(0, 3), "R2:");
  // The uppercase kind letter marks a tokenized delivery. This payload fits one part, so
  // everything after "R2:" is a single token.
  auto part = large.take(items[0].substr(3));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->view(), big);
  EXPECT_FALSE(large.take(items[0].substr(3)));  // single use
  EXPECT_EQ(items[1].substr(0, 3), "r3:");
}

TEST(Outbox, VeryLargePayloadsTravelInParts) {
  Outbox out([] {});
  TokenStore<Slice> large;
  // 2 * kPartBytes + 10 ASCII bytes split into three parts. The 'A' at kPartBytes is the first
  // byte of the second part, so a wrong offset would change the joined text.
  std::string big(2 * wire::kPartBytes + 10, 'z');
  big[wire::kPartBytes] = 'A';
  out.push(DeliveryKind::kMessage, 8, big, 1);
  bool more = true;
  auto items = out.take(large, 1 << 20, 100, 1, more);
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0].substr(0, 3), "M8:");
  std::string joined;
  std::string_view tokens = std::string_view(items[0]).substr(3);
  int parts = 0;
  while (!tokens.empty()) {
    const size_t comma = tokens.find(',');
    auto part = large.take(tokens.substr(0, comma));
    ASSERT_TRUE(part);
    joined += part->view();
    ++parts;
    // npos means this was the last token, and ending the loop here avoids reading past it.
    tokens = comma == std::string_view::npos ? std::string_view() : tokens.substr(comma + 1);
  }
  EXPECT_EQ(parts, 3);
  EXPECT_EQ(joined, big);
}

TEST(Outbox, BatchesAreBoundedAndDropEarlierPages) {
  Outbox out([] {});
  TokenStore<Slice> large;
  out.push(DeliveryKind::kResolve, 1, "old", 1);
  for (int i = 0; i < 5; ++i) out.push(DeliveryKind::kMessage, 7, std::to_string(i), 2);
  bool more = false;
  // The generation-1 "old" delivery is dropped unseen, and max_items 2 cuts the five remaining
  // messages to the first two.
  EXPECT_EQ(out.take(large, 1 << 20, 2, 2, more), (std::vector<std::string>{"m7:0", "m7:1"}));
  EXPECT_TRUE(more);
  // Each one-byte payload costs 1: 0+1 and 1+1 fit within max_bytes 2, and 2+1 exceeds it, so the
  // batch stops at two.
  EXPECT_EQ(out.take(large, 2, 100, 2, more), (std::vector<std::string>{"m7:2", "m7:3"}));
  EXPECT_EQ(out.take(large, 2, 100, 2, more), (std::vector<std::string>{"m7:4"}));
  EXPECT_FALSE(more);
}

TEST(Outbox, PushesFromManyThreadsKeepEachThreadsOrder) {
  Outbox out([] {});
  TokenStore<Slice> large;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&out, t] {
      for (int i = 0; i < 200; ++i) out.push(DeliveryKind::kMessage, t, std::to_string(i), 1);
    });
  }
  for (auto& th : threads) th.join();
  bool more = false;
  auto items = out.take(large, 1 << 20, 10000, 1, more);
  ASSERT_EQ(items.size(), 800u);
  int last[4] = {-1, -1, -1, -1};
  for (const std::string& item : items) {
    // Ids 0 to 3 are one digit, so item[1] is the id and the payload starts after the kind letter,
    // digit and colon.
    const int channel = item[1] - '0';
    const int n = std::stoi(item.substr(3));
    EXPECT_EQ(n, last[channel] + 1) << item;
    last[channel] = n;
  }
}

TEST(Tokens, SingleUseAndExpiring) {
  // A zero lifetime means each stored value has expired by the next put.
  TokenStore<int> store(std::chrono::milliseconds(0));
  const std::string a = store.put(1);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(store.put(2), a);
  EXPECT_EQ(store.size(), 1u);  // the first had outlived its lifetime at the second put
  EXPECT_FALSE(store.take(a));
  EXPECT_FALSE(store.take("unknown"));
}

}  // namespace
}  // namespace tavelin::shell
