/*
 * Checks event targets and event names, and keeps the listener list that turns an emit into
 * per-channel JSON messages. listen appends a listener under the mutex with an increasing id,
 * while unlisten and clear remove listeners. deliveries builds each message from the quoted event
 * name, the listener id and the caller's payload text, which is spliced in as given.
 */
#include "shell/events.h"

namespace tavelin::shell {

Result<EventTarget> parse_event_target(const nlohmann::json* value) {
  // Absent or null means Any. A bare string becomes a label target, so "main" gives {false,
  // "main"}.
  if (!value || value->is_null()) return EventTarget{};
  if (value->is_string()) return EventTarget{false, value->get<std::string>()};
  if (!value->is_object()) return err("invalid event target: expected an object with a \"kind\"");
  auto kind = value->find("kind");
  if (kind == value->end() || !kind->is_string()) return err("invalid event target: missing \"kind\"");
  // Any needs no label, but every other kind, whatever its name, must carry a string label.
  if (*kind == "Any") return EventTarget{};
  auto label = value->find("label");
  if (label == value->end() || !label->is_string()) {
    return err("invalid event target: kind " + kind->get<std::string>() + " needs a \"label\"");
  }
  return EventTarget{false, label->get<std::string>()};
}

Status check_event_name(std::string_view name) {
  bool ok = !name.empty();
  for (char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '/' || c == ':' || c == '_';
    if (!allowed) ok = false;
  }
  if (ok) return Status::Ok();
  return err("invalid event name: it must be non-empty and hold only letters, digits, `-`, `/`, `:` and `_`");
}

uint64_t EventRegistry::listen(std::string event, EventTarget target, uint64_t channel) {
  std::lock_guard lock(mu_);
  const uint64_t id = next_id_++;
  list_.push_back(Listener{id, std::move(event), std::move(target), channel});
  return id;
}

bool EventRegistry::unlisten(std::string_view event, uint64_t id) {
  std::lock_guard lock(mu_);
  for (auto it = list_.begin(); it != list_.end(); ++it) {
    // Both the id and the event must match, so an id passed with another event's name removes
    // nothing.
    if (it->id == id && it->event == event) {
      list_.erase(it);
      return true;
    }
  }
  return false;
}

void EventRegistry::clear() {
  std::lock_guard lock(mu_);
  list_.clear();
}

std::vector<EventDelivery> EventRegistry::deliveries(std::string_view event, const std::optional<EventTarget>& to,
                                                     std::string_view payload_json) const {
  std::vector<EventDelivery> out;
  // The name is encoded once with JSON quoting before the lock, so every message carries the same
  // escaped name.
  const std::string name = nlohmann::json(std::string(event)).dump();
  std::lock_guard lock(mu_);
  for (const Listener& l : list_) {
    if (l.event != event) continue;
    // A listener is skipped only when both the emit target and the listener carry labels and the
    // labels differ. A nullopt or Any emit reaches every listener of the event.
    if (to && !to->any && !l.target.any && l.target.label != to->label) continue;
    std::string json = "{\"event\":" + name + ",\"id\":" + std::to_string(l.id) + ",\"payload\":";
    json += payload_json;
    json += '}';
    out.push_back(EventDelivery{l.channel, std::move(json)});
  }
  return out;
}

}  // namespace tavelin::shell
