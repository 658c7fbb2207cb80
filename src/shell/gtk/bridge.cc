// Arrival order is kept even for calls whose arguments are still being
// parsed on a worker (large bodies): the inbound queue holds them in the
// order they arrived and dispatches from its front only.
#include "shell/gtk/bridge.h"

#include <atomic>
#include <exception>
#include <thread>

#include "shell/gtk/app_state.h"
#include "shell/gtk/builtins.h"
#include "shell/gtk/page_scripts.h"
#include "shell/gtk/scheme.h"
#include "shell/route.h"

namespace tavelin::shell::gtk {
namespace {

// Texts above this are parsed off the main thread, so that a large
// argument does not stall the window.
constexpr size_t kParseOffThread = 1u << 20;
// One flush hands the page about this much inline text at most; the rest
// follows in the next main-loop turn.
constexpr size_t kFlushBytes = 1u << 20;
constexpr size_t kFlushItems = 256;
constexpr gsize kReadChunk = 1u << 20;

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

SchemeResponse text_response(int status, std::string_view allow_origin, std::string body) {
  return SchemeResponse{status,
                        {{"Content-Type", "text/plain; charset=utf-8"},
                         {"Access-Control-Allow-Origin", std::string(allow_origin)},
                         {"Cache-Control", "no-store"}},
                        std::move(body)};
}

}  // namespace

// Reads a POST body in chunks through the main loop, so that a large body
// never blocks the window while it is copied.
struct BodyRead {
  Bridge* bridge;
  WebKitURISchemeRequest* request;
  GInputStream* stream;
  std::string origin;
  std::string body;
  Bridge::PendingCall call;

  ~BodyRead() {
    g_object_unref(stream);
    g_object_unref(request);
  }
  void next() { g_input_stream_read_bytes_async(stream, kReadChunk, G_PRIORITY_DEFAULT, nullptr, on_read, this); }
  static void on_read(GObject*, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<BodyRead*>(data);
    GError* error = nullptr;
    GBytes* chunk = g_input_stream_read_bytes_finish(self->stream, result, &error);
    if (!chunk) {
      respond(self->request, text_response(400, self->origin, std::string("the arguments could not be read: ") +
                                                                   (error ? error->message : "unknown error")));
      g_clear_error(&error);
      delete self;
      return;
    }
    gsize size = 0;
    const auto* data_ptr = static_cast<const char*>(g_bytes_get_data(chunk, &size));
    if (size == 0) {
      g_bytes_unref(chunk);
      respond(self->request, SchemeResponse{204, {{"Access-Control-Allow-Origin", self->origin}}, ""});
      self->bridge->arrive_body(std::move(self->call), std::move(self->body));
      delete self;
      return;
    }
    if (self->body.size() + size > wire::kMaxArgsBytes) {
      g_bytes_unref(chunk);
      respond(self->request,
              text_response(413, self->origin,
                            "the arguments of command " + self->call.name + " are larger than " +
                                std::to_string(wire::kMaxArgsBytes >> 20) + " MiB"));
      delete self;
      return;
    }
    self->body.append(data_ptr, size);
    g_bytes_unref(chunk);
    self->next();
  }
};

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
  if (text.size() > kParseOffThread) {
    arrive_body(std::move(call), std::string(text));
    return;
  }
  DecodedArgs args = err("");
  if (call.raw) {
    args = std::optional<Json>();
  } else {
    Result<Json> parsed = wire::decode_args(call.name, text);
    args = parsed.ok() ? DecodedArgs(std::optional<Json>(std::move(parsed).value())) : DecodedArgs(std::move(parsed).take_error());
  }
  if (inbound_.empty()) {
    dispatch(std::move(call), std::move(args));
    return;
  }
  inbound_.push_back(std::make_shared<Inbound>(Inbound{std::move(call), std::move(args)}));
}

void Bridge::arrive_body(PendingCall call, std::string body) {
  if (call.raw || body.size() <= kParseOffThread) {
    if (call.raw) {
      inbound_.push_back(std::make_shared<Inbound>(Inbound{std::move(call), DecodedArgs(std::optional<Json>())}));
      pump();
      return;
    }
    arrive(std::move(call), body);
    return;
  }
  auto entry = std::make_shared<Inbound>(Inbound{call, std::nullopt});
  inbound_.push_back(entry);
  std::thread([this, entry, name = call.name, body = std::move(body)]() mutable {
    Result<Json> parsed = wire::decode_args(name, body);
    std::string().swap(body);
    auto* done = new std::pair<Bridge*, std::shared_ptr<Inbound>>(this, entry);
    auto* decoded = new DecodedArgs(parsed.ok() ? DecodedArgs(std::optional<Json>(std::move(parsed).value()))
                                                : DecodedArgs(std::move(parsed).take_error()));
    struct Finish {
      std::pair<Bridge*, std::shared_ptr<Inbound>>* done;
      DecodedArgs* decoded;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* f = static_cast<Finish*>(p);
          f->done->second->args = std::move(*f->decoded);
          f->done->first->pump();
          delete f->decoded;
          delete f->done;
          delete f;
          return G_SOURCE_REMOVE;
        },
        new Finish{done, decoded}, nullptr);
  }).detach();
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
  if (rest.substr(0, kData.size()) == kData && method == "GET") {
    std::optional<std::string> payload = large_.take(rest.substr(kData.size()));
    if (!payload) {
      respond(request, text_response(404, allow, "unknown or already used transfer token"));
      return;
    }
    respond(request, text_response(200, allow, std::move(*payload)));
    return;
  }
  if (rest.substr(0, kCall.size()) == kCall && method == "POST") {
    std::optional<PendingCall> call = tickets_.take(rest.substr(kCall.size()));
    if (!call || call->generation != generation_) {
      respond(request, text_response(404, allow, "unknown or already used ticket"));
      return;
    }
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) {
      respond(request, SchemeResponse{204, {{"Access-Control-Allow-Origin", allow}}, ""});
      arrive_body(std::move(*call), "");
      return;
    }
    g_object_ref(request);
    auto* read = new BodyRead{this, request, stream, allow, {}, std::move(*call)};
    read->next();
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
    if (g_utf8_validate(item.data(), static_cast<gssize>(item.size()), nullptr)) {
      g_variant_builder_add(&args, "{sv}", name.c_str(), g_variant_new_string(item.c_str()));
    } else {
      gchar* valid = g_utf8_make_valid(item.data(), static_cast<gssize>(item.size()));
      g_variant_builder_add(&args, "{sv}", name.c_str(), g_variant_new_take_string(valid));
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
