/*
 * Exercises InboundCalls through a fixture that turns each dispatch into the text "name#id"
 * followed by the arguments, "raw" or the rejection. The fixture also records each ticket by call
 * id together with its generation, holds offloaded joins until a test runs them, and lets tests
 * move the clock. Helpers build transport messages (a JSON header line followed by the arguments),
 * claim and read single parts, and upload a whole argument string in four-byte parts. The cases
 * cover arrival order, out-of-order joins, refused and expired uploads, a page change and the
 * parsing of upload addresses.
 */
#include "shell/inbound.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tavelin::shell {
namespace {

using Json = nlohmann::json;

// Parts of four bytes and arguments of at most ten: every limit is reached
// with a few bytes. Offloaded work is held until the test releases it, so
// the order in which joins finish is the test's to choose.
class Inbound : public ::testing::Test {
 protected:
  // One offloaded join: the work and its completion, kept so the test decides when and in what
  // order they run.
  struct Held {
    std::function<DecodedArgs()> work;
    std::function<void(DecodedArgs)> done;
  };

  Inbound()
      : calls_(
            [this](PendingCall call, DecodedArgs args) {
              std::string shown = call.name + "#" + std::to_string(call.id);
              if (!args.ok()) {
                shown += " rejected: " + args.error();
              } else if (args.value()) {
                shown += " " + args.value()->dump();
              } else {
                shown += " raw";
              }
              dispatched.push_back(shown);
            },
            [this](uint64_t id, std::string ticket, uint64_t generation) {
              tickets[id] = ticket;
              ticket_generations.push_back(generation);
            },
            [this](std::function<DecodedArgs()> work, std::function<void(DecodedArgs)> done) {
              held.push_back(Held{std::move(work), std::move(done)});
            },
            InboundCalls::Limits{4, 10, std::chrono::minutes(5)}, [this] { return now; }) {}

  static std::string header(const char* kind, uint64_t id, const std::string& name) {
    // The header is the JSON array [kind, id, name, []] followed by a line feed. In these tests
    // "c" is an inline call; "k" and "b" ask for a ticket, and "b" yields a call dispatched as
    // raw.
    return Json::array({kind, id, name, Json::array()}).dump() + "\n";
  }
  void call(uint64_t id, const std::string& name, const std::string& args) {
    ASSERT_TRUE(calls_.message(header("c", id, name) + args));
  }
  // Asks for a ticket for call `id`; returns it.
  std::string large(uint64_t id, const std::string& name, const char* kind = "k") {
    EXPECT_TRUE(calls_.message(header(kind, id, name)));
    // If no ticket was sent, operator[] inserts and returns an empty string.
    return tickets[id];
  }
  // Claims and reads one part; returns the status of its answer.
  PartAnswer part(const std::string& ticket, size_t index, size_t count, Result<std::string> body) {
    UploadAddress at{ticket, index, count};
    std::string command;
    // A refused claim is returned as it is; otherwise the claimed part is read with the same
    // address.
    if (std::optional<PartAnswer> refused = calls_.claim_part(at, command)) return *refused;
    return calls_.part_read(at, std::move(body));
  }
  void upload(const std::string& ticket, const std::string& whole) {
    // Rounds up, with at least one part so an empty string still sends one. "[1,2]" is 5 bytes,
    // which gives two parts: "[1,2" and "]".
    const size_t count = std::max<size_t>(1, (whole.size() + 3) / 4);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(part(ticket, i, count, whole.substr(i * 4, 4)).status, 204) << ticket << " part " << i;
    }
  }
  // Finishes the held join `i` (its work runs here, as on a worker).
  void finish(size_t i) {
    // Moved out rather than erased, so the indexes of the other held joins stay valid.
    Held h = std::move(held.at(i));
    h.done(h.work());
  }

  std::vector<std::string> dispatched;
  std::map<uint64_t, std::string> tickets;
  std::vector<uint64_t> ticket_generations;
  std::vector<Held> held;
  InboundCalls::Clock::time_point now{};
  InboundCalls calls_;
};

TEST_F(Inbound, InlineCallsAreDispatchedAtOnceInArrivalOrder) {
  call(1, "a", "{}");
  call(2, "b", R"({"x":1})");
  // "{" fails to decode, so call 3 is dispatched as rejected, still in its place.
  call(3, "c", "{");
  EXPECT_EQ(dispatched, (std::vector<std::string>{
                            "a#1 {}",
                            "b#2 {\"x\":1}",
                            "c#3 rejected: " + wire::decode_args("c", "{").error(),
                        }));
}

TEST_F(Inbound, MalformedMessagesAreDroppedWithoutAnAnswer) {
  // The cases are no header, a header of three elements, unknown kind "z", and a negative id.
  for (const std::string& text : {std::string("no header"), std::string("[\"c\",1,\"x\"]\n{}"),
                                 std::string("[\"z\",1,\"x\",[]]\n{}"), std::string("[\"c\",-1,\"x\",[]]\n{}")}) {
    EXPECT_FALSE(calls_.message(text)) << text;
  }
  EXPECT_TRUE(dispatched.empty());
  EXPECT_TRUE(tickets.empty());
}

TEST_F(Inbound, ACallBeingJoinedHoldsTheCallsThatArriveAfterIt) {
  const std::string t = large(1, "big");
  call(2, "before", "{}");  // its parts are still on the way: nothing waits for it
  // `{"d":"ab"}` is exactly 10 bytes, the argument limit, sent in three parts.
  upload(t, R"({"d":"ab"})");
  ASSERT_EQ(held.size(), 1u);
  call(3, "after", "{}");
  call(4, "later", "{}");
  EXPECT_EQ(dispatched, (std::vector<std::string>{"before#2 {}"}));
  finish(0);
  EXPECT_EQ(dispatched, (std::vector<std::string>{"before#2 {}", "big#1 {\"d\":\"ab\"}", "after#3 {}",
                                                  "later#4 {}"}));
}

TEST_F(Inbound, JoinsThatFinishOutOfOrderAreDispatchedInArrivalOrder) {
  const std::string a = large(1, "first");
  const std::string b = large(2, "second", "b");
  upload(a, "[1,2]");
  upload(b, "bytes");
  call(3, "small", "{}");
  // The second join is done, but the first sits at the front without arguments, so nothing is
  // dispatched.
  finish(1);
  EXPECT_TRUE(dispatched.empty());
  finish(0);
  EXPECT_EQ(dispatched, (std::vector<std::string>{"first#1 [1,2]", "second#2 raw", "small#3 {}"}));
}

TEST_F(Inbound, AJoinedCallWhoseArgumentsDoNotDecodeIsRejectedInItsPlace) {
  const std::string t = large(1, "big");
  // `{"a":` arrives in two parts, and the decode fails only inside the join.
  upload(t, "{\"a\":");
  call(2, "after", "{}");
  finish(0);
  ASSERT_EQ(dispatched.size(), 2u);
  EXPECT_EQ(dispatched[0].rfind("big#1 rejected: ", 0), 0u) << dispatched[0];
  EXPECT_EQ(dispatched[1], "after#2 {}");
}

TEST_F(Inbound, PartsAreJoinedByIndexWhateverOrderTheyArriveIn) {
  const std::string t = large(1, "big");
  EXPECT_EQ(part(t, 2, 3, std::string("4]")).status, 204);
  EXPECT_EQ(part(t, 0, 3, std::string("[1,2")).status, 204);
  // No join starts until all three parts are read.
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(part(t, 1, 3, std::string(",3,")).status, 204);
  finish(0);
  EXPECT_EQ(dispatched, (std::vector<std::string>{"big#1 [1,2,3,4]"}));
}

// Each case uploads part 0 of 3 first, then the case's part; the refused
// upload is gone, so its call is never dispatched and holds nothing.
TEST_F(Inbound, InconsistentOrOversizedPartsEndTheUpload) {
  struct Case {
    const char* name;
    size_t index, count;
    Result<std::string> body;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"duplicate index", 0, 3, std::string("[1,2"), 400, "the arguments of command big arrived in inconsistent parts"},
      {"another count", 1, 2, std::string(",3,4"), 400, "the arguments of command big arrived in inconsistent parts"},
      {"index past the count", 3, 3, std::string("5]"), 400,
       "the arguments of command big arrived in inconsistent parts"},
      {"part over the part size", 1, 3, std::string("12345"), 400,
       "the arguments of command big arrived in parts that are too large"},
      {"arguments over the limit", 1, 3, std::string("1234"), 204, ""},
      {"body that could not be read", 1, 3, Result<std::string>(err("connection lost")), 400,
       "the arguments of command big could not be read: connection lost"},
  };
  uint64_t id = 0;
  for (const Case& c : cases) {
    const std::string t = large(++id, "big");
    ASSERT_EQ(part(t, 0, 3, std::string("[1,2")).status, 204) << c.name;
    Result<std::string> body = c.body;
    const PartAnswer answer = part(t, c.index, c.count, std::move(body));
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_EQ(answer.message, c.message) << c.name;
    if (c.status == 204) {
      // Ten bytes fit; the third part brings them to eleven.
      const PartAnswer over = part(t, 2, 3, std::string("567"));
      EXPECT_EQ(over.status, 400) << c.name;
      // With 10 bytes as the limit, 10 >> 20 shows as 0 MiB.
      EXPECT_EQ(over.message, "the arguments of command big are larger than 0 MiB") << c.name;
    }
    // The ticket is spent and the upload gone.
    EXPECT_EQ(part(t, 1, 3, std::string("1")).status, 404) << c.name;
  }
  call(99, "after", "{}");
  // No refused upload reached a join, so "after" meets an empty queue.
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(dispatched, (std::vector<std::string>{"after#99 {}"}));
}

TEST_F(Inbound, UploadRequestsThatNameNoLiveUploadAreRefused) {
  const std::string t = large(1, "big");
  std::string command;
  EXPECT_EQ(calls_.claim_part({"unknown", 0, 1}, command)->status, 404);
  // A count of zero is refused before the ticket is looked up, which leaves the ticket unspent for
  // the next claim.
  EXPECT_EQ(calls_.claim_part({t, 0, 0}, command)->message, "malformed upload address");
  // Three parts of four bytes cannot be held by ten bytes of arguments.
  EXPECT_EQ(calls_.claim_part({t, 0, 4}, command)->message, "the arguments of command big are larger than 0 MiB");
  EXPECT_EQ(calls_.claim_part({t, 0, 1}, command)->status, 404);  // spent by the refusal
  // A read that comes back after its upload ended.
  EXPECT_EQ(calls_.part_read({"unknown", 0, 1}, std::string("x")).status, 410);
  EXPECT_TRUE(dispatched.empty());
}

TEST_F(Inbound, AnAbandonedUploadExpiresAndHoldsNothing) {
  const std::string old = large(1, "stale");
  UploadAddress at{old, 0, 2};
  std::string command;
  // Nullopt means the part was taken.
  ASSERT_FALSE(calls_.claim_part(at, command));
  EXPECT_EQ(command, "stale");
  // Six minutes exceeds the five-minute lifetime; the claim of the fresh upload's first part
  // sweeps the stale upload away.
  now += std::chrono::minutes(6);
  const std::string fresh = large(2, "fresh");
  upload(fresh, "[]");  // starting it sweeps the stale one
  EXPECT_EQ(calls_.part_read(at, std::string("[]")).status, 410);
  finish(0);
  EXPECT_EQ(dispatched, (std::vector<std::string>{"fresh#2 []"}));
}

TEST_F(Inbound, ANewPageDropsTheCallsTicketsAndUploadsOfTheOldOne) {
  const std::string joining = large(1, "joining");
  upload(joining, "[1]");
  call(2, "queued", "{}");
  const std::string uploading = large(3, "uploading");
  UploadAddress at{uploading, 0, 2};
  std::string command;
  ASSERT_FALSE(calls_.claim_part(at, command));
  const std::string unused = large(4, "unused");
  EXPECT_EQ(ticket_generations, (std::vector<uint64_t>{1, 1, 1}));

  calls_.next_generation();
  EXPECT_EQ(calls_.generation(), 2u);
  // The commit emptied the queue, so "new" is dispatched at once although the old join is still
  // held.
  call(1, "new", "{}");  // the old page's queue does not hold it
  EXPECT_EQ(calls_.part_read(at, std::string("[1")).status, 410);
  EXPECT_EQ(part(unused, 0, 1, std::string("[]")).status, 404);
  // The old entry gets its arguments but is no longer in the queue, so it is never dispatched.
  finish(0);  // the old join ends after the commit
  EXPECT_EQ(dispatched, (std::vector<std::string>{"new#1 {}"}));
  // Tickets are still issued after the commit, now carrying generation 2.
  EXPECT_EQ(large(5, "next"), tickets[5]);
  EXPECT_EQ(ticket_generations.back(), 2u);
}

TEST(UploadAddress, Parse) {
  struct Case {
    const char* spec;
    bool ok;
    size_t index, count;
  } cases[] = {
      {"abc/0/1", true, 0, 1},
      {"abc/12/345", true, 12, 345},
      {"abc/0/999999999", true, 0, 999999999},
      {"abc/0/1000000000", false, 0, 0},
      {"abc/0", false, 0, 0},
      {"/0/1", false, 0, 0},
      {"abc//1", false, 0, 0},
      {"abc/0/", false, 0, 0},
      {"abc/-1/2", false, 0, 0},
      {"abc/1/2/3", false, 0, 0},
      {"abc/1x/2", false, 0, 0},
  };
  for (const Case& c : cases) {
    std::optional<UploadAddress> at = parse_upload_address(c.spec);
    ASSERT_EQ(at.has_value(), c.ok) << c.spec;
    if (!at) continue;
    EXPECT_EQ(at->ticket, "abc") << c.spec;
    EXPECT_EQ(at->index, c.index) << c.spec;
    EXPECT_EQ(at->count, c.count) << c.spec;
  }
}

}  // namespace
}  // namespace tavelin::shell
