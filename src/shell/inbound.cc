// The queue holds calls in arrival order and dispatches from its front
// only; an entry whose arguments are still being decoded stops the pump
// until its result comes back. Calls that find the queue empty are
// dispatched at once, without a queue entry.
#include "shell/inbound.h"

#include <utility>

namespace tavelin::shell {
namespace {

// Accepts one to nine ASCII digits only, so the value stays below one billion and cannot overflow
// size_t. An empty field, a sign or any other character fails. For example, "345" builds 3, then
// 34, then 345.
bool parse_size(std::string_view digits, size_t& out) {
  if (digits.empty() || digits.size() > 9) return false;
  out = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<size_t>(c - '0');
  }
  return true;
}

std::string inconsistent(const std::string& command) {
  return "the arguments of command " + command + " arrived in inconsistent parts";
}

}  // namespace

DecodedArgs decode_call_args(const PendingCall& call, std::string_view text) {
  // For a raw call the text is not looked at and the result is an empty optional. For any other
  // call, a decode failure becomes the error the call is later rejected with; the message itself
  // is not dropped.
  if (call.raw) return std::optional<nlohmann::json>();
  Result<nlohmann::json> parsed = wire::decode_args(call.name, text);
  if (!parsed.ok()) return std::move(parsed).take_error();
  return std::optional<nlohmann::json>(std::move(parsed).value());
}

// Example "abc/12/345": a is 3 and b is 6, giving ticket "abc", index 12 and count 345. The ticket
// must not be empty (a of 0 is refused). The count runs to the end of the spec, so a third slash
// makes it fail as a non-digit.
std::optional<UploadAddress> parse_upload_address(std::string_view spec) {
  const size_t a = spec.find('/');
  if (a == std::string_view::npos || a == 0) return std::nullopt;
  const size_t b = spec.find('/', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  UploadAddress at;
  at.ticket = std::string(spec.substr(0, a));
  if (!parse_size(spec.substr(a + 1, b - a - 1), at.index) || !parse_size(spec.substr(b + 1), at.count)) {
    return std::nullopt;
  }
  return at;
}

InboundCalls::InboundCalls(Dispatch dispatch, SendTicket send_ticket, Offload offload, Limits limits,
                           std::function<Clock::time_point()> now)
    : dispatch_(std::move(dispatch)),
      send_ticket_(std::move(send_ticket)),
      offload_(std::move(offload)),
      limits_(limits),
      now_(std::move(now)),
      tickets_(limits.upload_lifetime) {}

void InboundCalls::next_generation() {
  ++generation_;
  // Tickets stay in their store; a ticket of the old page is refused later, in claim_part, by
  // comparing its generation.
  uploads_.clear();
  // Nothing of the old page may wait in front of the new page's calls.
  std::deque<std::shared_ptr<Entry>>().swap(queue_);
}

// A call message enters arrival order at once. Any other kind is only given a ticket, and its call
// enters the queue when its last part is read, so an upload in progress holds nothing back.
bool InboundCalls::message(std::string_view text) {
  std::optional<wire::Message> m = wire::parse_message(text);
  if (!m) return false;
  PendingCall call{m->id, m->command, m->channels, m->kind == wire::MessageKind::kTicketBytes, generation_};
  if (m->kind == wire::MessageKind::kCall) {
    arrive(std::move(call), m->args_text);
    return true;
  }
  // The id is kept because the call is moved into the ticket store on the next line.
  const uint64_t id = call.id;
  std::string ticket = tickets_.put(std::move(call));
  send_ticket_(id, std::move(ticket), generation_);
  return true;
}

void InboundCalls::arrive(PendingCall call, std::string_view text) {
  // Inline arguments are decoded here, on the main thread, before the queue is checked. An empty
  // queue means nothing waits ahead, so dispatching at once keeps arrival order. Otherwise the
  // entry already has its arguments and leaves as soon as pump reaches it.
  DecodedArgs args = decode_call_args(call, text);
  if (queue_.empty()) {
    dispatch_(std::move(call), std::move(args));
    return;
  }
  queue_.push_back(std::make_shared<Entry>(Entry{std::move(call), std::move(args)}));
}

std::string InboundCalls::too_large(const std::string& command) const {
  // Shifting right by 20 gives whole MiB, rounded down; the tests' limit of 10 bytes reads "0
  // MiB".
  return "the arguments of command " + command + " are larger than " + std::to_string(limits_.args_bytes >> 20) +
         " MiB";
}

std::optional<PartAnswer> InboundCalls::claim_part(const UploadAddress& at, std::string& command) {
  if (at.count == 0) return PartAnswer{400, "malformed upload address"};
  // The first claim under a ticket takes it from the store, so one ticket starts at most one
  // upload. Later parts find the upload in uploads_.
  auto it = uploads_.find(at.ticket);
  if (it == uploads_.end()) {
    std::optional<PendingCall> call = tickets_.take(at.ticket);
    if (!call || call->generation != generation_) return PartAnswer{404, "unknown or already used ticket"};
    // More parts of the full size than the arguments may fill.
    const size_t max_parts = (limits_.args_bytes + limits_.part_bytes - 1) / limits_.part_bytes;
    if (at.count > max_parts) return PartAnswer{400, too_large(call->name)};
    const Clock::time_point now = now_();
    // Expired uploads are swept only when a new upload starts; nothing else removes an abandoned
    // one.
    for (auto u = uploads_.begin(); u != uploads_.end();) {
      u = now - u->second.started > limits_.upload_lifetime ? uploads_.erase(u) : std::next(u);
    }
    Upload upload;
    upload.call = std::move(*call);
    upload.parts.resize(at.count);
    upload.started = now;
    it = uploads_.emplace(at.ticket, std::move(upload)).first;
  }
  Upload& upload = it->second;
  // Any mismatch ends the whole upload, not just this part: a count that differs from the first
  // claim, an index past the count, or an index already claimed.
  if (upload.parts.size() != at.count || at.index >= at.count || upload.parts[at.index]) {
    return refuse(it, inconsistent(upload.call.name));
  }
  // The engaged empty string tells a second claim of the same index, and part_read, that this part
  // is taken.
  upload.parts[at.index] = std::string();  // claimed; filled when read
  command = upload.call.name;
  return std::nullopt;
}

PartAnswer InboundCalls::refuse(std::map<std::string, Upload>::iterator upload, std::string message) {
  uploads_.erase(upload);
  return PartAnswer{400, std::move(message)};
}

// A missing upload means it was swept, refused, dropped by a new generation or already complete;
// the request gets 410.
PartAnswer InboundCalls::part_read(const UploadAddress& at, Result<std::string> body) {
  auto it = uploads_.find(at.ticket);
  if (it == uploads_.end()) return PartAnswer{410, "the upload was abandoned"};
  Upload& upload = it->second;
  const std::string& name = upload.call.name;
  if (at.index >= upload.parts.size() || !upload.parts[at.index]) return refuse(it, inconsistent(name));
  if (!body.ok()) return refuse(it, "the arguments of command " + name + " could not be read: " + body.error());
  // Each part is held to part_bytes, and the running total to args_bytes. A total of 11 bytes
  // against a limit of 10 refuses the upload.
  if (body->size() > limits_.part_bytes) {
    return refuse(it, "the arguments of command " + name + " arrived in parts that are too large");
  }
  upload.bytes += body->size();
  if (upload.bytes > limits_.args_bytes) return refuse(it, too_large(name));
  *upload.parts[at.index] = std::move(body).value();
  ++upload.received;
  if (upload.received < upload.parts.size()) return PartAnswer{};

  // The entry is queued with no arguments at the moment the last part is read. That fixes its
  // place in arrival order, and later calls find the queue non-empty and wait behind it.
  auto entry = std::make_shared<Entry>(Entry{std::move(upload.call), std::nullopt});
  std::vector<std::optional<std::string>> parts = std::move(upload.parts);
  const size_t bytes = upload.bytes;
  uploads_.erase(it);
  queue_.push_back(entry);
  // Joining and parsing tens of megabytes on the main thread would stall
  // the window; the work owns the parts and nothing else.
  auto work = [parts = std::make_shared<std::vector<std::optional<std::string>>>(std::move(parts)), bytes,
               call = entry->call]() {
    std::string whole;
    whole.reserve(bytes);
    for (std::optional<std::string>& part : *parts) {
      whole += *part;
      std::string().swap(*part);
    }
    return decode_call_args(call, whole);
  };
  // If a new generation began meanwhile, the queue no longer holds this entry. Setting its
  // arguments then changes nothing, and pump goes on with the new page's queue.
  offload_(std::move(work), [this, entry](DecodedArgs args) {
    entry->args = std::move(args);
    pump();
  });
  return PartAnswer{};
}

void InboundCalls::pump() {
  // Only the front's readiness counts: a finished join behind an unfinished one waits. Entries of
  // an older generation are dropped here without dispatch.
  while (!queue_.empty() && queue_.front()->args) {
    std::shared_ptr<Entry> next = queue_.front();
    queue_.pop_front();
    if (next->call.generation != generation_) continue;
    dispatch_(std::move(next->call), std::move(*next->args));
  }
}

}  // namespace tavelin::shell
