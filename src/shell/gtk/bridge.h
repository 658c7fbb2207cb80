// The page's command bridge on the native side.
//
// Calls arrive as script messages from the relay in the isolated world
// (small arguments inline) or, for large arguments, as POSTed parts on the
// private scheme under a ticket handed out through that same path. What is
// decided about them (order, tickets, parts, generations) is InboundCalls';
// this is the GTK glue around it. They are dispatched in arrival order on
// the main thread: built-in names through
// the permission check to the built-ins, other names to the invoke handler.
// Answers, channel messages and events go back through one ordered outbox,
// flushed to the page's delivery function as call arguments, one call in
// flight at a time (waited for 50 ms at most): what arrives while the page
// runs the last one goes in the next call together, so a stream of small
// messages costs the page one call per turn of its loop instead of one per
// message; payloads over the inline limit are fetched by the page from the
// private scheme, in parts, each under a single-use token.
//
// Only the top frame of a page on the application's own origin is served:
// messages arrive only from the relay, which exists only there, and are
// dropped while the view shows any other address; transport requests with
// a foreign Origin are refused.
//
// Threading: constructed and used on the main thread; Responder and Channel
// objects it hands out may be used from any thread. Lives until the
// process ends.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/events.h"
#include "shell/inbound.h"
#include "shell/outbox.h"
#include "shell/shell.h"
#include "shell/tokens.h"
#include "shell/wire.h"

namespace tavelin::shell::gtk {

struct AppState;

class Bridge {
 public:
  explicit Bridge(AppState& app);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Adds the page and relay scripts and the message handler.
  void attach(WebKitUserContentManager* manager);

  // The application's own origins ("scheme://host", and the development
  // server's in development builds).
  const std::vector<std::string>& origins() const { return origins_; }
  bool is_own_origin(std::string_view origin) const;
  // True when the view currently shows a page of an own origin.
  bool view_is_local() const;

  // A request on the private scheme under the transport prefix.
  void handle_transport(WebKitURISchemeRequest* request, std::string_view path, std::string_view origin);

  // A new page was committed: answers of the old page's calls are dropped
  // and its event listeners forgotten.
  void page_committed();

  EventRegistry& events() { return events_; }
  // Sends `event` with `payload_json` to its listeners (`to`: emit_to).
  void emit(std::string_view event, const std::optional<EventTarget>& to, std::string_view payload_json);
  // A channel of the current page by id, for the built-ins.
  std::shared_ptr<Channel> channel(uint64_t id);

 private:
  struct Delivery {
    Bridge* bridge;
    uint64_t call;
  };
  struct PartRead {
    Bridge* bridge;
    WebKitURISchemeRequest* request;
    std::string allow;
    UploadAddress at;
    Result<std::string> body;
  };

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_flush(gpointer self);
  static void on_delivered(GObject* view, GAsyncResult* result, gpointer delivery);
  static gboolean on_part_read(gpointer data);
  void on_message(std::string text);
  void upload_part(WebKitURISchemeRequest* request, std::string allow, std::string_view spec);
  void dispatch(PendingCall call, DecodedArgs args);
  void wake();
  void delivered(uint64_t call);
  void wait_for_page();

  AppState& app_;
  std::vector<std::string> origins_;
  std::string transport_base_;
  std::shared_ptr<Outbox> outbox_;
  TokenStore<Slice> large_;
  EventRegistry events_;
  InboundCalls inbound_;
  // The delivery call the page has not finished yet (0: none). A new page
  // starts with none: the old page's call ends without running.
  uint64_t delivering_ = 0;
  uint64_t delivery_calls_ = 0;
  guint page_wait_ = 0;  // the timeout that ends the wait for the call in flight
};

}  // namespace tavelin::shell::gtk
