// The bridge's calls from the page up to their dispatch: page messages,
// tickets for large arguments, the parts uploaded under them, the order in
// which calls are handed on, and the page generation they belong to. The
// platform back-end feeds it what arrives (script messages, upload
// requests) and does the reading of bodies and the answering; everything
// decided about a call is decided here.
//
// Order: calls are dispatched in arrival order. A call with large
// arguments arrives when its last part has been read; while its parts are
// joined and decoded off the main thread (Offload), the calls that arrive
// after it wait behind it. A call whose parts are still being uploaded
// holds nothing back, so a failed or abandoned upload holds up nothing.
//
// Generations: each page load is one generation. A call is dispatched only
// in the generation that made it; tickets and uploads of an earlier page
// are refused, and its queued calls are dropped when a new page commits.
//
// Threading: main thread only. Offload's work runs on any thread and
// touches nothing of this object.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/tokens.h"
#include "shell/wire.h"

namespace tavelin::shell {

// One call as the page sent it, before its arguments are decoded.
struct PendingCall {
  uint64_t id = 0;
  std::string name;
  std::vector<uint64_t> channels;  // channel ids the page listed for it
  bool raw = false;                // the arguments are bytes, not JSON
  uint64_t generation = 0;         // the page load that made the call
};

// The decoded arguments: a JSON value, nothing for a raw payload, or the
// message the call is rejected with.
using DecodedArgs = Result<std::optional<nlohmann::json>>;

// Decodes `text` as the arguments of `call` (wire::decode_args); a raw
// call decodes to nothing.
DecodedArgs decode_call_args(const PendingCall& call, std::string_view text);

// The place of one part in an upload, from the address
// "<ticket>/<index>/<count>" under the transport's upload path.
struct UploadAddress {
  std::string ticket;
  size_t index = 0;
  size_t count = 0;
};

// Nullopt unless `spec` is a ticket and two decimal numbers of at most
// nine digits, separated by "/".
std::optional<UploadAddress> parse_upload_address(std::string_view spec);

// What the upload request of one part is answered with.
struct PartAnswer {
  int status = 204;     // 204 taken, 400 refused, 404 unknown ticket, 410 upload abandoned
  std::string message;  // for the page; empty with 204
};

class InboundCalls {
 public:
  using Clock = std::chrono::steady_clock;
  // Hands a call on, with its decoded arguments or the message to reject
  // it with. Only calls of the current generation reach it.
  using Dispatch = std::function<void(PendingCall call, DecodedArgs args)>;
  // Sends the page the ticket under which it uploads the arguments of call
  // `id` of page load `generation`.
  using SendTicket = std::function<void(uint64_t id, std::string ticket, uint64_t generation)>;
  // Runs `work` away from the main thread, then `done` with its result on
  // the main thread.
  using Offload = std::function<void(std::function<DecodedArgs()> work, std::function<void(DecodedArgs)> done)>;

  struct Limits {
    size_t part_bytes = wire::kPartBytes;     // largest part the page sends
    size_t args_bytes = wire::kMaxArgsBytes;  // largest arguments, all parts together
    Clock::duration upload_lifetime = std::chrono::minutes(5);
  };

  InboundCalls(Dispatch dispatch, SendTicket send_ticket, Offload offload, Limits limits,
               std::function<Clock::time_point()> now = Clock::now);
  InboundCalls(const InboundCalls&) = delete;
  InboundCalls& operator=(const InboundCalls&) = delete;

  // The current page load; starts at 1.
  uint64_t generation() const { return generation_; }
  // A new page was committed: the calls of the old one that wait in the
  // queue are dropped, its uploads abandoned and its tickets refused.
  void next_generation();

  // A message of the page transport. Returns false, and does nothing, when
  // its header is malformed.
  bool message(std::string_view text);

  // Bytes a part's reader needs to keep at most: one more than this already
  // refuses the part.
  size_t part_limit() const { return limits_.part_bytes; }

  // The upload request of part `at.index` of `at.count`: nullopt when the
  // part is taken and its body is to be read (then part_read follows, with
  // the same address), otherwise the answer that refuses it. `command` is
  // set to the call's name when the part is taken.
  std::optional<PartAnswer> claim_part(const UploadAddress& at, std::string& command);

  // The body of a claimed part, or the text of what failed while reading
  // it. Returns the answer for its request. The part that completes an
  // upload places the call in the arrival order.
  PartAnswer part_read(const UploadAddress& at, Result<std::string> body);

 private:
  struct Entry {
    PendingCall call;
    std::optional<DecodedArgs> args;  // empty while being joined and decoded
  };
  struct Upload {
    PendingCall call;
    std::vector<std::optional<std::string>> parts;  // set once claimed
    size_t received = 0;
    size_t bytes = 0;
    Clock::time_point started;
  };

  void arrive(PendingCall call, std::string_view text);
  void pump();
  PartAnswer refuse(std::map<std::string, Upload>::iterator upload, std::string message);
  std::string too_large(const std::string& command) const;

  const Dispatch dispatch_;
  const SendTicket send_ticket_;
  const Offload offload_;
  const Limits limits_;
  const std::function<Clock::time_point()> now_;
  uint64_t generation_ = 1;
  TokenStore<PendingCall> tickets_;
  std::map<std::string, Upload> uploads_;  // by ticket
  std::deque<std::shared_ptr<Entry>> queue_;
};

}  // namespace tavelin::shell
