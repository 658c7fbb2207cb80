// The event registry behind plugin:event|listen, unlisten, emit and emit_to.
//
// A listener is an event name, a target and the page channel that receives
// the event objects {event, id, payload}. Targets are {"kind": "Any"} or a
// kind with a "label" ({"kind": "Window", "label": "main"}; a plain string
// is taken as a label). `emit` reaches every listener of the event;
// `emit_to` reaches the listeners whose target is Any or carries the
// emit's label (an Any emit target reaches them all).
//
// Thread-safe: every member takes the registry's mutex.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tavelin::shell {

struct EventTarget {
  bool any = true;
  std::string label;  // when !any
};

// Reads a target argument; absent or null is Any.
Result<EventTarget> parse_event_target(const nlohmann::json* value);

// Event names hold only ASCII letters, digits, "-", "/", ":" and "_", and
// are not empty. The error text names the rule.
Status check_event_name(std::string_view name);

struct EventDelivery {
  uint64_t channel;
  std::string json;  // {"event":..,"id":..,"payload":..}
};

class EventRegistry {
 public:
  // Returns the new listener's id (1, 2, ...).
  uint64_t listen(std::string event, EventTarget target, uint64_t channel);
  // Removes the listener `id` of `event`; false when there was none.
  bool unlisten(std::string_view event, uint64_t id);
  // Forgets every listener (the page that registered them is gone).
  void clear();
  // What to send for an emit of `event` with `payload_json`; `to` nullopt
  // for a plain emit.
  std::vector<EventDelivery> deliveries(std::string_view event, const std::optional<EventTarget>& to,
                                        std::string_view payload_json) const;

 private:
  struct Listener {
    uint64_t id;
    std::string event;
    EventTarget target;
    uint64_t channel;
  };
  mutable std::mutex mu_;
  uint64_t next_id_ = 1;         // guarded by mu_
  std::vector<Listener> list_;   // guarded by mu_
};

}  // namespace tavelin::shell
