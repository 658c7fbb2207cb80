// The ordered queue of deliveries to the page: answers, channel messages
// and tickets, from any thread, flushed on the main thread.
//
// One queue for everything is what keeps a call's channel messages ahead
// of its answer: a command that sends messages and then answers pushes them
// in that order, and the page applies deliveries in queue order.
//
// Thread-safe. `wake` is called (from the pushing thread) when the queue
// turns non-empty and no flush is pending; the owner then arranges for
// `take` to run on the main thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/tokens.h"
#include "shell/wire.h"

namespace tavelin::shell {

// A part of a large payload, kept without copying: every part shares the
// payload's one buffer.
struct Slice {
  std::shared_ptr<const std::string> buffer;
  size_t offset = 0;
  size_t size = 0;
  std::string_view view() const { return std::string_view(*buffer).substr(offset, size); }
};

class Outbox {
 public:
  explicit Outbox(std::function<void()> wake) : wake_(std::move(wake)) {}

  // `generation` names the page load the delivery belongs to; deliveries of
  // an earlier load are dropped at take, so a reloaded page never receives
  // the answers of calls it did not make.
  void push(wire::DeliveryKind kind, uint64_t id, std::string payload, uint64_t generation);

  // Encoded deliveries, oldest first: at most `max_items`, about
  // `max_bytes` in all, but at least one. Payloads over the inline limit
  // move into `large` in parts (wire::utf8_part_sizes) and travel as their
  // tokens joined by ",". Returns with `more` set when deliveries remain;
  // the caller must then take again (no new wake comes for them).
  std::vector<std::string> take(TokenStore<Slice>& large, size_t max_bytes, size_t max_items, uint64_t generation,
                                bool& more);

 private:
  struct Item {
    wire::DeliveryKind kind;
    uint64_t id;
    std::string payload;
    uint64_t generation;
  };
  const std::function<void()> wake_;
  std::mutex mu_;
  std::deque<Item> queue_;     // guarded by mu_
  bool wake_pending_ = false;  // guarded by mu_
};

}  // namespace tavelin::shell
