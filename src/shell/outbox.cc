/*
 * Queues deliveries from any thread and hands them out in bounded batches. push appends under the
 * mutex and fires the wake callback only for the first push since a take last emptied the queue.
 * take drops items of other generations and cuts a batch under the lock, then encodes it unlocked,
 * moving oversized payloads into the token store as parts whose tokens travel instead.
 */
#include "shell/outbox.h"

namespace tavelin::shell {

void Outbox::push(wire::DeliveryKind kind, uint64_t id, std::string payload, uint64_t generation) {
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    queue_.push_back(Item{kind, id, std::move(payload), generation});
    if (!wake_pending_) {
      wake_pending_ = true;
      wake = true;
    }
  }
  // The callback runs after the lock is released, so it may push or take without blocking on mu_.
  if (wake) wake_();
}

std::vector<std::string> Outbox::take(TokenStore<Slice>& large, size_t max_bytes, size_t max_items,
                                      uint64_t generation, bool& more) {
  std::deque<Item> batch;
  {
    std::lock_guard lock(mu_);
    size_t bytes = 0;
    while (!queue_.empty()) {
      if (queue_.front().generation != generation) {
        queue_.pop_front();
        continue;
      }
      const size_t size = queue_.front().payload.size();
      const size_t cost = size > wire::kInlineLimit ? 64 : size;  // a token travels instead
      // The empty-batch test lets the first item through whatever its cost, so a take returns at
      // least one item whenever a matching one is queued.
      if (!batch.empty() && (bytes + cost > max_bytes || batch.size() >= max_items)) break;
      bytes += cost;
      batch.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    more = !queue_.empty();
    // The wake flag stays set while items remain, which is why a caller seeing `more` must take
    // again rather than wait for a wake.
    if (!more) wake_pending_ = false;
  }
  std::vector<std::string> out;
  out.reserve(batch.size());
  for (Item& item : batch) {
    if (item.payload.size() > wire::kInlineLimit) {
      // All parts share this one buffer, and offset advances by each part's size, so the parts
      // cover the payload end to end in order.
      auto buffer = std::make_shared<const std::string>(std::move(item.payload));
      std::string tokens;
      size_t offset = 0;
      for (size_t size : wire::utf8_part_sizes(*buffer, wire::kPartBytes)) {
        if (!tokens.empty()) tokens += ',';
        tokens += large.put(Slice{buffer, offset, size});
        offset += size;
      }
      out.push_back(wire::encode_delivery(item.kind, item.id, tokens, true));
    } else {
      out.push_back(wire::encode_delivery(item.kind, item.id, item.payload, false));
    }
  }
  return out;
}

}  // namespace tavelin::shell
