// Arrival order is kept even for calls whose arguments are still being
// parsed on a worker (large bodies): the inbound queue holds them in the
// order they arrived and dispatches from its front only.
#include "shell/gtk/bridge.h"

#include <libsoup/soup.h>

#include <atomic>
#include <exception>
#include <chrono>
#include <thread>

#include "base/json_writer.h"
#include "base/utf8.h"
#include "shell/gtk/app_state.h"
#include "shell/gtk/builtins.h"
#include "shell/gtk/page_scripts.h"
#include "shell/gtk/scheme.h"
#include "shell/body_path.h"
#include "shell/route.h"

namespace tavelin::shell::gtk {
namespace {

// One flush hands the page about this much inline text at most; the rest
// follows in the next main-loop turn.
constexpr size_t kFlushBytes = 1u << 20;
constexpr size_t kFlushItems = 256;
constexpr gsize kReadChunk = 4u << 20;

class PageResponder final : public Responder {
 public:
  PageResponder(std::shared_ptr<Outbox> out, uint64_t id, std::string name, uint64_t generation)
      : out_(std::move(out)), id_(id), name_(std::move(name)), generation_(generation) {}
  ~PageResponder() override {
    if (!answered_.exchange(true)) {
      out_->push(wire::DeliveryKind::kReject, id_, "Command " + name_ + " ended without an answer", generation_);
    }
  }
  void resolve(std::string json) override {
    if (answered_.exchange(true)) return;
    out_->push(wire::DeliveryKind::kResolve, id_, std::move(json), generation_);
  }
  void reject(std::string message) override {
    if (answered_.exchange(true)) return;
    out_->push(wire::DeliveryKind::kReject, id_, std::move(message), generation_);
  }

 private:
  const std::shared_ptr<Outbox> out_;
  const uint64_t id_;
  const std::string name_;
  const uint64_t generation_;
  std::atomic<bool> answered_{false};
};

class PageChannel final : public Channel {
 public:
  PageChannel(std::shared_ptr<Outbox> out, uint64_t id, uint64_t generation)
      : out_(std::move(out)), id_(id), generation_(generation) {}
  void send(std::string json) override { out_->push(wire::DeliveryKind::kMessage, id_, std::move(json), generation_); }

 private:
  const std::shared_ptr<Outbox> out_;
  const uint64_t id_;
  const uint64_t generation_;
};

std::string origin_of(std::string_view url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return "";
  const size_t path = url.find_first_of("/?#", scheme_end + 3);
  return std::string(url.substr(0, path));
}

bool parse_size(std::string_view digits, size_t& out) {
  if (digits.empty() || digits.size() > 9) return false;
  out = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<size_t>(c - '0');
  }
  return true;
}

SchemeResponse text_response(int status, std::string_view allow_origin, std::string body) {
  return SchemeResponse{status,
                        {{"Content-Type", "text/plain; charset=utf-8"},
                         {"Access-Control-Allow-Origin", std::string(allow_origin)},
                         {"Cache-Control", "no-store"}},
                        std::move(body)};
}

}  // namespace

Bridge::Bridge(AppState& app)
    : app_(app), outbox_(std::make_shared<Outbox>([this] { wake(); })) {
  origins_.push_back(app.config.scheme + "://" + app.config.host);
  if (!app.config.dev_url.empty()) {
    std::string dev = origin_of(app.config.dev_url);
    if (!dev.empty()) origins_.push_back(dev);
  }
  transport_base_ = origins_.front() + std::string(wire::kTransportPrefix);
}

void Bridge::attach(WebKitUserContentManager* manager) {
  const std::string page = page_script(origins_, transport_base_);
  const std::string relay = relay_script(origins_);
  WebKitUserScript* page_script_obj = webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                             nullptr);
  WebKitUserScript* relay_script_obj =
      webkit_user_script_new_for_world(relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, page_script_obj);
  webkit_user_content_manager_add_script(manager, relay_script_obj);
  webkit_user_script_unref(page_script_obj);
  webkit_user_script_unref(relay_script_obj);
  const std::string signal = std::string("script-message-received::") + kMessageHandler;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_in_world(manager, kMessageHandler, kBridgeWorld);
}

bool Bridge::is_own_origin(std::string_view origin) const {
  for (const std::string& own : origins_) {
    if (origin == own) return true;
  }
  return false;
}

bool Bridge::view_is_local() const {
  if (!app_.view) return false;
  const char* uri = webkit_web_view_get_uri(app_.view);
  if (!uri) return false;
  for (const std::string& own : origins_) {
    if (url_has_origin(uri, own)) return true;
  }
  return false;
}

void Bridge::page_committed() {
  ++generation_;
  events_.clear();
}

void Bridge::emit(std::string_view event, const std::optional<EventTarget>& to, std::string_view payload_json) {
  for (EventDelivery& d : events_.deliveries(event, to, payload_json)) {
    outbox_->push(wire::DeliveryKind::kMessage, d.channel, std::move(d.json), generation_);
  }
}

std::shared_ptr<Channel> Bridge::channel(uint64_t id) {
  return std::make_shared<PageChannel>(outbox_, id, generation_);
}

void Bridge::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  if (!text) return;
  std::string owned(text);
  g_free(text);
  static_cast<Bridge*>(self)->on_message(std::move(owned));
}

void Bridge::on_message(std::string text) {
  if (!view_is_local()) return;
  std::optional<wire::Message> m = wire::parse_message(text);
  if (!m) return;
  PendingCall call{m->id, m->command, m->channels, m->kind == wire::MessageKind::kTicketBytes, generation_};
  if (m->kind == wire::MessageKind::kCall) {
    arrive(std::move(call), m->args_text);
    return;
  }
  const uint64_t id = call.id;
  std::string ticket = tickets_.put(std::move(call));
  outbox_->push(wire::DeliveryKind::kTicket, id, std::move(ticket), generation_);
}

void Bridge::arrive(PendingCall call, std::string_view text) {
  DecodedArgs args = decode(call, text);
  if (inbound_.empty()) {
    dispatch(std::move(call), std::move(args));
    return;
  }
  inbound_.push_back(std::make_shared<Inbound>(Inbound{std::move(call), std::move(args)}));
}

Bridge::DecodedArgs Bridge::decode(const PendingCall& call, std::string_view text) {
  if (call.raw) return std::optional<Json>();
  Result<Json> parsed = wire::decode_args(call.name, text);
  if (!parsed.ok()) return std::move(parsed).take_error();
  return std::optional<Json>(std::move(parsed).value());
}

// Parts are read on worker threads and the whole is joined and parsed on
// one: copying and parsing tens of megabytes on the main thread would stall
// the window. The call takes its place in the arrival order when its last
// part has arrived; a failed or abandoned upload holds up nothing.
void Bridge::arrive_part(WebKitURISchemeRequest* request, std::string allow, std::string ticket, size_t index,
                         size_t count) {
  auto it = uploads_.find(ticket);
  if (it == uploads_.end()) {
    std::optional<PendingCall> call = tickets_.take(ticket);
    if (!call || call->generation != generation_) {
      respond(request, text_response(404, allow, "unknown or already used ticket"));
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    for (auto u = uploads_.begin(); u != uploads_.end();) {
      u = now - u->second->started > std::chrono::minutes(5) ? uploads_.erase(u) : std::next(u);
    }
    auto upload = std::make_shared<Upload>();
    upload->call = std::move(*call);
    upload->parts.resize(count);
    upload->started = now;
    it = uploads_.emplace(ticket, std::move(upload)).first;
  }
  std::shared_ptr<Upload> upload = it->second;
  if (upload->parts.size() != count || index >= count || upload->parts[index]) {
    uploads_.erase(it);
    respond(request, text_response(400, allow, "the arguments of command " + upload->call.name +
                                                   " arrived in inconsistent parts"));
    return;
  }
  upload->parts[index] = std::string();  // claimed; filled when read
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  g_object_ref(request);
  std::thread([this, request, stream, allow = std::move(allow), ticket = std::move(ticket), index,
               name = upload->call.name] {
    auto* done = new PartRead{this, request, allow, ticket, index, {}, {}};
    if (stream) {
      std::vector<char> chunk(kReadChunk);
      while (true) {
        GError* error = nullptr;
        const gssize n = g_input_stream_read(stream, chunk.data(), chunk.size(), nullptr, &error);
        if (n < 0) {
          done->failure = "the arguments of command " + name + " could not be read: " +
                          (error ? error->message : "unknown error");
          g_clear_error(&error);
          break;
        }
        if (n == 0) break;
        if (done->bytes.size() + static_cast<size_t>(n) > 2 * wire::kPartBytes) {
          done->failure = "the arguments of command " + name + " arrived in parts that are too large";
          break;
        }
        done->bytes.append(chunk.data(), static_cast<size_t>(n));
      }
      g_object_unref(stream);
    }
    g_idle_add_full(G_PRIORITY_DEFAULT, on_part_read, done, nullptr);
  }).detach();
}

gboolean Bridge::on_part_read(gpointer data) {
  std::unique_ptr<PartRead> done(static_cast<PartRead*>(data));
  Bridge& self = *done->bridge;
  auto it = self.uploads_.find(done->ticket);
  if (it == self.uploads_.end()) {
    respond(done->request, text_response(410, done->allow, "the upload was abandoned"));
    g_object_unref(done->request);
    return G_SOURCE_REMOVE;
  }
  std::shared_ptr<Upload> upload = it->second;
  if (!done->failure) {
    upload->bytes += done->bytes.size();
    if (upload->bytes > wire::kMaxArgsBytes) {
      done->failure = "the arguments of command " + upload->call.name + " are larger than " +
                      std::to_string(wire::kMaxArgsBytes >> 20) + " MiB";
    }
  }
  if (done->failure) {
    self.uploads_.erase(it);
    respond(done->request, text_response(400, done->allow, *done->failure));
    g_object_unref(done->request);
    return G_SOURCE_REMOVE;
  }
  *upload->parts[done->index] = std::move(done->bytes);
  ++upload->received;
  respond(done->request, SchemeResponse{204, {{"Access-Control-Allow-Origin", done->allow}}, ""});
  g_object_unref(done->request);
  if (upload->received < upload->parts.size()) return G_SOURCE_REMOVE;

  self.uploads_.erase(it);
  auto entry = std::make_shared<Inbound>(Inbound{upload->call, std::nullopt});
  self.inbound_.push_back(entry);
  std::thread([bridge = &self, upload, entry] {
    std::string whole;
    whole.reserve(upload->bytes);
    for (std::optional<std::string>& part : upload->parts) {
      whole += *part;
      std::string().swap(*part);
    }
    auto* finished = new Finished{bridge, entry, decode(entry->call, whole)};
    std::string().swap(whole);
    g_idle_add_full(G_PRIORITY_DEFAULT, on_parsed, finished, nullptr);
  }).detach();
  return G_SOURCE_REMOVE;
}

gboolean Bridge::on_parsed(gpointer data) {
  std::unique_ptr<Finished> done(static_cast<Finished*>(data));
  done->entry->args = std::move(done->args);
  done->bridge->pump();
  return G_SOURCE_REMOVE;
}

void Bridge::pump() {
  while (!inbound_.empty() && inbound_.front()->args) {
    std::shared_ptr<Inbound> next = inbound_.front();
    inbound_.pop_front();
    dispatch(std::move(next->call), std::move(*next->args));
  }
}

void Bridge::dispatch(PendingCall pending, DecodedArgs args) {
  if (pending.generation != generation_) return;
  auto responder = std::make_shared<PageResponder>(outbox_, pending.id, pending.name, pending.generation);
  if (!args.ok()) {
    responder->reject(args.error());
    return;
  }
  Call call;
  call.name = pending.name;
  call.args = std::move(args).value();
  call.responder = responder;
  call.channel = [out = outbox_, allowed = pending.channels, generation = pending.generation](
                     const Json& handle, std::string& error) -> std::shared_ptr<Channel> {
    std::optional<uint64_t> id = wire::parse_channel_handle(handle);
    bool known = false;
    if (id) {
      for (uint64_t a : allowed) known = known || a == *id;
    }
    if (!known) {
      error = wire::bad_channel_message(handle);
      return nullptr;
    }
    return std::make_shared<PageChannel>(out, *id, generation);
  };
  const std::string name = call.name;
  try {
    switch (route_call(name, app_.config.allow_builtin, app_.config.window.label, view_is_local())) {
      case Route::kRefused:
        responder->reject(not_allowed_message(name));
        return;
      case Route::kBuiltin:
        if (!handle_builtin(app_, call)) responder->reject(not_found_message(name));
        return;
      case Route::kProgram:
        if (!app_.invoke(std::move(call))) responder->reject(not_found_message(name));
        return;
    }
  } catch (const std::exception& e) {
    responder->reject("Command " + name + " failed: " + e.what());
  } catch (...) {
    responder->reject("Command " + name + " failed");
  }
}

void Bridge::handle_transport(WebKitURISchemeRequest* request, std::string_view path, std::string_view origin) {
  const std::string allow = origin.empty() ? origins_.front() : std::string(origin);
  if (!origin.empty() && !is_own_origin(origin)) {
    respond(request, SchemeResponse{403, {{"Content-Type", "text/plain"}}, "Forbidden"});
    return;
  }
  std::string_view rest = path.substr(wire::kTransportPrefix.size());
  const char* method_c = webkit_uri_scheme_request_get_http_method(request);
  const std::string_view method = method_c ? method_c : "GET";
  constexpr std::string_view kData = "data/", kCall = "call/";
  if (rest.substr(0, kBodyPath.size()) == kBodyPath) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* referer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    BodyAnswer a = answer_body_request(app_.config.held_bodies.get(), method, rest.substr(kBodyPath.size()), origin,
                                       referer ? referer : "", origins_);
    if (!a.body) {
      respond(request, text_response(a.status, allow, a.text));
      return;
    }
    const size_t size = a.body->size();
    respond_slice(request, text_response(200, allow, ""), Slice{std::move(a.body), 0, size});
    return;
  }
  if (rest.substr(0, kData.size()) == kData && method == "GET") {
    std::optional<Slice> payload = large_.take(rest.substr(kData.size()));
    if (!payload) {
      respond(request, text_response(404, allow, "unknown or already used transfer token"));
      return;
    }
    respond_slice(request, text_response(200, allow, ""), std::move(*payload));
    return;
  }
  if (rest.substr(0, kCall.size()) == kCall && method == "POST") {
    // call/<ticket>/<index>/<count>
    std::string_view spec = rest.substr(kCall.size());
    const size_t a = spec.find('/'), b = a == std::string_view::npos ? a : spec.find('/', a + 1);
    size_t index = 0, count = 0;
    const bool parsed = b != std::string_view::npos && parse_size(spec.substr(a + 1, b - a - 1), index) &&
                        parse_size(spec.substr(b + 1), count) && count > 0 &&
                        count <= wire::kMaxArgsBytes / wire::kPartBytes * 2 + 1;
    if (!parsed) {
      respond(request, text_response(400, allow, "malformed upload address"));
      return;
    }
    arrive_part(request, allow, std::string(spec.substr(0, a)), index, count);
    return;
  }
  respond(request, text_response(404, allow, "unknown bridge request"));
}

void Bridge::wake() { g_idle_add_full(G_PRIORITY_DEFAULT, on_flush, this, nullptr); }

gboolean Bridge::on_flush(gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  bool more = false;
  std::vector<std::string> items =
      self->outbox_->take(self->large_, kFlushBytes, kFlushItems, self->generation_, more);
  if (items.empty() || !self->app_.view) return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  for (size_t i = 0; i < items.size(); ++i) {
    std::string name = "d";
    name += std::to_string(i);
    const std::string& item = items[i];
    // GVariant strings must be UTF-8; an error text taken from elsewhere
    // may not be.
    if (utf8::valid(item)) {
      g_variant_builder_add(&args, "{sv}", name.c_str(), g_variant_new_string(item.c_str()));
    } else {
      g_variant_builder_add(&args, "{sv}", name.c_str(), g_variant_new_string(repair_utf8(item).c_str()));
    }
  }
  const std::string body = deliver_body(items.size());
  webkit_web_view_call_async_javascript_function(
      self->app_.view, body.c_str(), static_cast<gssize>(body.size()), g_variant_builder_end(&args), nullptr,
      "tavelin-bridge://deliver", nullptr,
      [](GObject* view, GAsyncResult* result, gpointer) {
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (value) g_object_unref(value);
      },
      nullptr);
  return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace tavelin::shell::gtk
