// The desktop shell: one native window with a web view, the private scheme
// that serves the embedded interface, the page's command bridge with its
// channels and events, the opener and deep links.
//
// This header is the whole surface the application code sees; nothing
// outside src/shell/ includes a toolkit or web-engine header. Another
// platform provides the same functions in its own backend directory.
//
// Threading: `run` and every callback it makes (setup, invoke, scheme
// serving) happen on the main thread. Responder and Channel objects may be
// used from any thread; the shell moves their work onto the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/body_reader.h"

namespace tavelin::shell {

using Json = nlohmann::json;

// Answers one call. Exactly one of resolve/reject takes effect; later
// answers are ignored. Safe to use from any thread.
class Responder {
 public:
  virtual ~Responder() = default;
  // `json` is the JSON text of the result ("null" for none).
  virtual void resolve(std::string json) = 0;
  // `message` reaches the page as a plain string.
  virtual void reject(std::string message) = 0;
};

// A per-call stream of messages to the page. Messages arrive in the order
// sent and all of them before the call's answer. Safe from any thread.
class Channel {
 public:
  virtual ~Channel() = default;
  // `json` is the JSON text of one message.
  virtual void send(std::string json) = 0;
};

// One command call from the page, as the shell hands it to the router.
struct Call {
  std::string name;
  // The parsed arguments; nullopt when the call carried a raw byte payload.
  std::optional<Json> args;
  std::shared_ptr<Responder> responder;
  // Turns a channel handle found in the arguments into a Channel, or
  // returns nullptr and sets `error` to the shell's message.
  std::function<std::shared_ptr<Channel>(const Json& handle, std::string& error)> channel;
};

// A request of the web view on the private scheme.
struct SchemeRequest {
  std::string url;     // full address, query and fragment included
  std::string origin;  // the requesting page's origin ("" when none was sent)
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct WindowConfig {
  std::string label;  // "main"
  std::string title;
  int width = 0, height = 0;          // inner size, logical pixels
  int min_width = 0, min_height = 0;  // minimum inner size
  // Default window icon: raw RGBA pixels, rows top to bottom.
  int icon_width = 0, icon_height = 0;
  const uint8_t* icon_rgba = nullptr;
};

// Decides whether a built-in ("plugin:...") command may be called.
// `local_origin` is true when the calling page shows the application's own
// content. Returns true when a grant applies.
using AccessCheck =
    std::function<bool(std::string_view command, std::string_view window_label, bool local_origin)>;

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-DNS application id; names the data directory
  std::string scheme;      // private scheme serving the interface ("tavelin-app")
  std::string host;        // its fixed host
  std::string entry_path;  // page the window loads ("index.html")
  std::string dev_url;     // development builds load this instead ("" in release builds)
  std::vector<std::string> deep_link_schemes;
  // Where the web view keeps its persistent data (local storage, caches);
  // "" keeps nothing across runs.
  std::string web_data_dir;
  // Response bodies the program holds for the page to read as bytes (see
  // shell/body_path.h); null holds none.
  std::shared_ptr<BodyReader> held_bodies;
  WindowConfig window;
  // Serves the embedded files; called for every request on the private
  // scheme that is not the shell's own transport.
  std::function<SchemeResponse(const SchemeRequest&)> serve;
  AccessCheck allow_builtin;
  // The page side of the bridge as the interface's build made it: the
  // transport, run in the page's main world, and the relay, run in the
  // bridge's own world. `run` refuses to start without them.
  std::string page_transport_script;
  std::string relay_script;
  // The body of the function called in the page when the window is asked to
  // close: it writes the pending saves and returns a promise of whether the
  // window may close (false: an edit is still unsaved; the page says so).
  std::string close_flush_script;
};

// Called once on the main thread when the loop is ready and the window
// exists, before any call is delivered. Returns an error text to end the
// process (printed to standard error, failure status), or nullopt.
using SetupHook = std::function<std::optional<std::string>()>;

// Called for every call whose name does not begin with "plugin:". Returns
// true when it knew the name (and has answered or will answer); false makes
// the shell reject with "Command {} not found".
using InvokeHandler = std::function<bool(Call call)>;

// Builds the shell and runs the event loop on the calling (main) thread;
// the process ends when the application quits (its window is closed).
// Returns 101 with a message on standard error when the shell cannot be
// built, among others when no display can be opened. `argv` is read for
// deep links only: a second launch hands its links (or, without links, its
// activation) to the running instance and the process ends with status 0.
int run(const Config& config, SetupHook setup, InvokeHandler invoke, int argc, char** argv);

}  // namespace tavelin::shell
