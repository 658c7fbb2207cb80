// The GTK glue of the bridge: script messages and upload requests go to
// InboundCalls, bodies are read and large arguments joined on worker
// threads, and the outbox is flushed to the page's delivery function.
#include "shell/gtk/bridge.h"

#include <libsoup/soup.h>

#include <atomic>
#include <exception>
#include <thread>

#include "base/json_writer.h"
#include "base/utf8.h"
#include "shell/gtk/app_state.h"
#include "shell/gtk/builtins.h"
#include "shell/gtk/scheme.h"
#include "shell/body_path.h"
#include "shell/page_scripts.h"
#include "shell/route.h"

namespace tavelin::shell::gtk {
namespace {

// The bridge's own script world: the relay and the message handler live
// there, out of reach of the page's scripts and of every frame.
constexpr const char* kBridgeWorld = "tavelin-bridge";

// One flush hands the page about this much inline text at most; the rest
// follows in the next main-loop turn.
constexpr size_t kFlushBytes = 1u << 20;
constexpr size_t kFlushItems = 256;
constexpr gsize kReadChunk = 4u << 20;
// The longest the outbox waits for the page to finish the call in flight:
// about a frame. The page's answer to a call comes back late whenever this
// thread is busy drawing (20-40 ms under load), so waiting for it alone held
// a streamed part back for two or three frames after the page was free;
// after a frame the next call goes anyway, with everything that arrived
// meanwhile, and a call whose end never comes back holds nothing up.
constexpr guint kPageWaitMs = 16;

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

// Work handed off the main thread; its result comes back through the main
// loop.
void offload(std::function<DecodedArgs()> work, std::function<void(DecodedArgs)> done) {
  struct Back {
    std::function<void(DecodedArgs)> done;
    DecodedArgs args;
  };
  std::thread([work = std::move(work), done = std::move(done)]() mutable {
    auto* back = new Back{std::move(done), work()};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          std::unique_ptr<Back> b(static_cast<Back*>(data));
          b->done(std::move(b->args));
          return G_SOURCE_REMOVE;
        },
        back, nullptr);
  }).detach();
}

// A question to a body's index waits for the index and may scan a large
// body: it is answered on a thread of its own and sent from the main loop.
void answer_question(WebKitURISchemeRequest* request, std::string allow, std::shared_ptr<BodyReader> held,
                     BodyAnswer asked) {
  struct Back {
    WebKitURISchemeRequest* request;
    std::string allow;
    BodyAnswer answer;
    bool json;
  };
  g_object_ref(request);
  std::thread([request, allow = std::move(allow), held = std::move(held), asked = std::move(asked)]() mutable {
    auto* back = new Back{request, std::move(allow), answer_body_question(held.get(), asked),
                          asked.need == BodyAnswer::Need::kAnswer};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          std::unique_ptr<Back> b(static_cast<Back*>(data));
          BodyAnswer& a = b->answer;
          if (a.status != 200) {
            respond(b->request, text_response(a.status, b->allow, std::move(a.text)));
          } else if (a.body) {
            respond_slice(b->request, text_response(200, b->allow, ""), Slice{std::move(a.body), a.offset, a.size});
          } else {
            SchemeResponse r = text_response(200, b->allow, std::move(a.text));
            if (b->json) r.headers[0].second = "application/json";
            respond(b->request, std::move(r));
          }
          g_object_unref(b->request);
          return G_SOURCE_REMOVE;
        },
        back, nullptr);
  }).detach();
}

}  // namespace

Bridge::Bridge(AppState& app)
    : app_(app),
      outbox_(std::make_shared<Outbox>([this] { wake(); })),
      inbound_([this](PendingCall call, DecodedArgs args) { dispatch(std::move(call), std::move(args)); },
               [this](uint64_t id, std::string ticket, uint64_t generation) {
                 outbox_->push(wire::DeliveryKind::kTicket, id, std::move(ticket), generation);
               },
               offload, InboundCalls::Limits{}) {
  origins_.push_back(app.config.scheme + "://" + app.config.host);
  if (!app.config.dev_url.empty()) {
    std::string dev = origin_of(app.config.dev_url);
    if (!dev.empty()) origins_.push_back(dev);
  }
  transport_base_ = origins_.front() + std::string(wire::kTransportPrefix);
}

void Bridge::attach(WebKitUserContentManager* manager) {
  const std::string page = bridge_script(app_.config.page_transport_script, origins_, transport_base_);
  const std::string relay = bridge_script(app_.config.relay_script, origins_, transport_base_);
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
  const std::string handler(wire::shared::kMessageHandler);
  const std::string signal = "script-message-received::" + handler;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_in_world(manager, handler.c_str(), kBridgeWorld);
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
  inbound_.next_generation();
  events_.clear();
  if (page_wait_ != 0) {
    g_source_remove(page_wait_);
    page_wait_ = 0;
  }
  if (delivering_ != 0) {
    delivering_ = 0;
    wake();
  }
}

void Bridge::emit(std::string_view event, const std::optional<EventTarget>& to, std::string_view payload_json) {
  for (EventDelivery& d : events_.deliveries(event, to, payload_json)) {
    outbox_->push(wire::DeliveryKind::kMessage, d.channel, std::move(d.json), inbound_.generation());
  }
}

std::shared_ptr<Channel> Bridge::channel(uint64_t id) {
  return std::make_shared<PageChannel>(outbox_, id, inbound_.generation());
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
  // Only the shell's own page transport writes headers; anything else is
  // dropped.
  inbound_.message(text);
}

// Bodies are read on worker threads, never more than one byte over the
// part limit, so that no upload stalls the window or fills its memory.
void Bridge::upload_part(WebKitURISchemeRequest* request, std::string allow, std::string_view spec) {
  std::optional<UploadAddress> at = parse_upload_address(spec);
  if (!at) {
    respond(request, text_response(400, allow, "malformed upload address"));
    return;
  }
  std::string command;
  if (std::optional<PartAnswer> refused = inbound_.claim_part(*at, command)) {
    respond(request, text_response(refused->status, allow, std::move(refused->message)));
    return;
  }
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  g_object_ref(request);
  const size_t limit = inbound_.part_limit();
  std::thread([this, request, stream, allow = std::move(allow), at = std::move(*at), limit]() mutable {
    std::string bytes;
    std::optional<std::string> failure;
    if (stream) {
      std::vector<char> chunk(kReadChunk);
      while (bytes.size() <= limit) {
        GError* error = nullptr;
        const gssize n = g_input_stream_read(stream, chunk.data(), chunk.size(), nullptr, &error);
        if (n < 0) {
          failure = error ? error->message : "unknown error";
          g_clear_error(&error);
          break;
        }
        if (n == 0) break;
        bytes.append(chunk.data(), static_cast<size_t>(n));
      }
      g_object_unref(stream);
    }
    Result<std::string> body = failure ? Result<std::string>(err(*failure)) : Result<std::string>(std::move(bytes));
    auto* done = new PartRead{this, request, std::move(allow), std::move(at), std::move(body)};
    g_idle_add_full(G_PRIORITY_DEFAULT, on_part_read, done, nullptr);
  }).detach();
}

gboolean Bridge::on_part_read(gpointer data) {
  std::unique_ptr<PartRead> done(static_cast<PartRead*>(data));
  PartAnswer answer = done->bridge->inbound_.part_read(done->at, std::move(done->body));
  if (answer.status == 204) {
    respond(done->request, SchemeResponse{204, {{"Access-Control-Allow-Origin", done->allow}}, ""});
  } else {
    respond(done->request, text_response(answer.status, done->allow, std::move(answer.message)));
  }
  g_object_unref(done->request);
  return G_SOURCE_REMOVE;
}

void Bridge::dispatch(PendingCall pending, DecodedArgs args) {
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
  constexpr std::string_view kData = wire::shared::kDataPath, kCall = wire::shared::kUploadPath;
  if (rest.substr(0, kBodyPath.size()) == kBodyPath) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* referer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    BodyAnswer a = answer_body_request(app_.config.held_bodies.get(), method, rest.substr(kBodyPath.size()), origin,
                                       referer ? referer : "", origins_);
    if (a.status == 200 && a.need != BodyAnswer::Need::kBytes) {
      answer_question(request, allow, app_.config.held_bodies, std::move(a));
      return;
    }
    if (!a.body) {
      respond(request, text_response(a.status, allow, a.text));
      return;
    }
    respond_slice(request, text_response(200, allow, ""), Slice{std::move(a.body), a.offset, a.size});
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
    upload_part(request, allow, rest.substr(kCall.size()));
    return;
  }
  respond(request, text_response(404, allow, "unknown bridge request"));
}

void Bridge::wake() { g_idle_add_full(G_PRIORITY_DEFAULT, on_flush, this, nullptr); }

gboolean Bridge::on_flush(gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  // The queue waits (still marked as woken) until the page has run the
  // call in flight; delivered() flushes again.
  if (self->delivering_ != 0) return G_SOURCE_REMOVE;
  bool more = false;
  std::vector<std::string> items =
      self->outbox_->take(self->large_, kFlushBytes, kFlushItems, self->inbound_.generation(), more);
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
  self->delivering_ = ++self->delivery_calls_;
  self->wait_for_page();
  // WebKit reads the arguments without taking the floating reference, so
  // a floating variant (with every delivered text in it) would never be
  // freed: the call holds its own reference and drops it here.
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
  webkit_web_view_call_async_javascript_function(self->app_.view, body.c_str(), static_cast<gssize>(body.size()),
                                                 arguments, nullptr, "tavelin-bridge://deliver", nullptr,
                                                 on_delivered, new Delivery{self, self->delivering_});
  g_variant_unref(arguments);
  return G_SOURCE_REMOVE;
}

void Bridge::on_delivered(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Delivery> d(static_cast<Delivery*>(data));
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value) g_object_unref(value);
  d->bridge->delivered(d->call);
}

void Bridge::delivered(uint64_t call) {
  if (call != delivering_) return;  // a call of a page that has gone, or one waited out
  delivering_ = 0;
  if (page_wait_ != 0) {
    g_source_remove(page_wait_);
    page_wait_ = 0;
  }
  on_flush(this);
}

void Bridge::wait_for_page() {
  if (page_wait_ != 0) return;
  page_wait_ = g_timeout_add(
      kPageWaitMs,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Bridge*>(data);
        self->page_wait_ = 0;
        self->delivering_ = 0;
        on_flush(self);
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace tavelin::shell::gtk
