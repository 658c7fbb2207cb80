// The bridge's inbound calls: messages, tickets and the parts uploaded
// under them, in any order the fuzzer chooses (parts out of order, twice,
// of the wrong count, failed reads, new page loads, joins finishing in any
// order, time passing). Checked against a plain model of what was sent:
// every call is handed on at most once, only in the page load that made
// it, in the order it arrived, and an uploaded call with exactly the
// arguments its parts join to.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/inbound.h"

namespace {

using tavelin::shell::DecodedArgs;
using tavelin::shell::InboundCalls;
using tavelin::shell::PartAnswer;
using tavelin::shell::PendingCall;
using tavelin::shell::UploadAddress;

std::string shown(const DecodedArgs& args) {
  if (!args.ok()) return "error " + args.error();
  return args.value() ? "json " + args.value()->dump() : "raw";
}

struct Model {
  struct Upload {
    uint64_t id = 0;
    bool raw = false;
    std::string name;
    size_t count = 0;
    std::map<size_t, std::string> read;
    InboundCalls::Clock::time_point started;
  };
  struct Ticket {
    uint64_t id;
    bool raw;
    std::string name;
  };
  uint64_t generation = 1;
  std::map<std::string, Ticket> tickets;       // as sent, not yet claimed
  std::map<std::string, Upload> uploads;       // by ticket
  std::map<uint64_t, size_t> arrival;          // call id -> position in arrival order
  std::map<uint64_t, std::string> expected;    // call id -> arguments it must carry
  std::set<uint64_t> dispatched;
  size_t next_arrival = 0;
  std::optional<size_t> last_dispatched;

  void arrive(const PendingCall& call, std::string_view text) {
    arrival[call.id] = next_arrival++;
    expected[call.id] = shown(tavelin::shell::decode_call_args(call, text));
  }
};

constexpr const char* kNames[] = {"create_workspace", "execute_request", "import_file"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Model model;
  InboundCalls::Clock::time_point now{};
  struct Held {
    std::function<DecodedArgs()> work;
    std::function<void(DecodedArgs)> done;
  };
  std::vector<Held> held;
  const InboundCalls::Limits limits{in.ConsumeIntegralInRange<size_t>(1, 8), in.ConsumeIntegralInRange<size_t>(1, 40),
                                    std::chrono::seconds(in.ConsumeIntegralInRange<int>(1, 10))};
  std::map<std::string, uint64_t> ticket_ids;

  InboundCalls calls(
      [&](PendingCall call, DecodedArgs args) {
        if (call.generation != model.generation) __builtin_trap();
        if (!model.dispatched.insert(call.id).second) __builtin_trap();
        auto at = model.arrival.find(call.id);
        if (at == model.arrival.end()) __builtin_trap();
        if (model.last_dispatched && at->second <= *model.last_dispatched) __builtin_trap();
        model.last_dispatched = at->second;
        if (shown(args) != model.expected[call.id]) __builtin_trap();
      },
      [&](uint64_t id, std::string ticket, uint64_t generation) {
        if (generation != model.generation) __builtin_trap();
        ticket_ids[ticket] = id;
      },
      [&](std::function<DecodedArgs()> work, std::function<void(DecodedArgs)> done) {
        held.push_back(Held{std::move(work), std::move(done)});
      },
      limits, [&] { return now; });

  uint64_t next_id = 1;
  std::vector<std::string> known;      // every ticket handed out
  std::vector<UploadAddress> claimed;  // parts taken whose bodies are not read yet
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0: {  // a call with its arguments in the message
        const uint64_t id = next_id++;
        const std::string name = kNames[in.ConsumeIntegralInRange<size_t>(0, 2)];
        const std::string args = in.ConsumeRandomLengthString(64);
        const std::string header = nlohmann::json::array({"c", id, name, nlohmann::json::array()}).dump() + "\n";
        model.arrive(PendingCall{id, name, {}, false, model.generation}, args);
        if (!calls.message(header + args)) __builtin_trap();
        break;
      }
      case 1: {  // a call that asks for a ticket
        const uint64_t id = next_id++;
        const bool raw = in.ConsumeBool();
        const std::string name = kNames[in.ConsumeIntegralInRange<size_t>(0, 2)];
        const std::string header =
            nlohmann::json::array({raw ? "b" : "k", id, name, nlohmann::json::array()}).dump() + "\n";
        if (!calls.message(header)) __builtin_trap();
        for (const auto& [ticket, ticket_id] : ticket_ids) {
          if (ticket_id == id) {
            model.tickets[ticket] = Model::Ticket{id, raw, name};
            known.push_back(ticket);
          }
        }
        break;
      }
      case 2: {  // an upload request arrives: its part is claimed
        if (known.empty()) break;
        UploadAddress at;
        at.ticket = in.ConsumeIntegralInRange<int>(0, 15) == 0
                        ? "nothing"
                        : known[in.ConsumeIntegralInRange<size_t>(0, known.size() - 1)];
        at.index = in.ConsumeIntegralInRange<size_t>(0, 5);
        at.count = in.ConsumeIntegralInRange<size_t>(0, 5);
        std::string command;
        const std::optional<PartAnswer> refused = calls.claim_part(at, command);
        if (refused) {
          if (refused->message.find("inconsistent") != std::string::npos) model.uploads.erase(at.ticket);
          if (refused->message != "malformed upload address") model.tickets.erase(at.ticket);
          break;
        }
        auto upload = model.uploads.find(at.ticket);
        if (upload == model.uploads.end()) {
          auto ticket = model.tickets.find(at.ticket);
          if (ticket == model.tickets.end()) __builtin_trap();
          for (auto u = model.uploads.begin(); u != model.uploads.end();) {
            u = now - u->second.started > limits.upload_lifetime ? model.uploads.erase(u) : std::next(u);
          }
          Model::Upload made;
          made.id = ticket->second.id;
          made.raw = ticket->second.raw;
          made.name = ticket->second.name;
          made.count = at.count;
          made.started = now;
          upload = model.uploads.emplace(at.ticket, made).first;
          model.tickets.erase(ticket);
        }
        if (command != upload->second.name) __builtin_trap();
        claimed.push_back(at);
        break;
      }
      case 3: {  // the body of a claimed part has been read, or failed to be
        if (claimed.empty()) break;
        const size_t i = in.ConsumeIntegralInRange<size_t>(0, claimed.size() - 1);
        const UploadAddress at = claimed[i];
        claimed.erase(claimed.begin() + static_cast<std::ptrdiff_t>(i));
        const bool fails = in.ConsumeIntegralInRange<int>(0, 9) == 0;
        const std::string body = in.ConsumeRandomLengthString(10);
        const PartAnswer answer = calls.part_read(
            at, fails ? tavelin::Result<std::string>(tavelin::err("read failed")) : tavelin::Result<std::string>(body));
        auto upload = model.uploads.find(at.ticket);
        if (answer.status != 204) {
          if (upload != model.uploads.end()) model.uploads.erase(upload);
          break;
        }
        if (upload == model.uploads.end() || fails) __builtin_trap();
        Model::Upload& u = upload->second;
        u.read[at.index] = body;
        if (u.read.size() == u.count) {
          std::string whole;
          for (const auto& [index, part] : u.read) whole += part;
          model.arrive(PendingCall{u.id, u.name, {}, u.raw, model.generation}, whole);
          model.uploads.erase(upload);
        }
        break;
      }
      case 4:
        calls.next_generation();
        ++model.generation;
        model.uploads.clear();
        break;
      case 5:
        if (!held.empty()) {
          const size_t i = in.ConsumeIntegralInRange<size_t>(0, held.size() - 1);
          Held h = std::move(held[i]);
          held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
          h.done(h.work());
        }
        break;
      case 6:
        now += std::chrono::seconds(in.ConsumeIntegralInRange<int>(0, 12));
        break;
      default:  // a message whose header is not one
        if (calls.message("x" + in.ConsumeRandomLengthString(40))) __builtin_trap();
        break;
    }
  }
  while (!held.empty()) {
    Held h = std::move(held.front());
    held.erase(held.begin());
    h.done(h.work());
  }
  return 0;
}
