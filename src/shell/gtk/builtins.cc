// A table from full name to handler; each handler reads its own arguments
// and returns the result's JSON value or an error text. Sizes and positions
// are answered in physical pixels, as {width, height} and {x, y}.
#include "shell/gtk/builtins.h"

#include <algorithm>
#include <string>
#include <unistd.h>

#include "base/args.h"
#include "shell/deep_links.h"
#include "shell/gtk/app_state.h"
#include "shell/gtk/bridge.h"
#include "shell/events.h"
#include "shell/gtk/opener_launch.h"
#include "shell/gtk/platform_queries.h"
#include "shell/gtk/window.h"
#include "shell/opener.h"
#include "shell/paths.h"
#include "shell/wire.h"

namespace tavelin::shell::gtk {
namespace {

// Bundles what every handler reads: the application state, the call being answered, its arguments
// and the bare command name. Handlers take it by reference and return a value or an error text,
// which handle_builtin turns into the call's answer.
struct Ctx {
  AppState& app;
  Call& call;
  const Json& args;  // an object, possibly empty
  std::string_view command;  // the command part of the name, for messages
};

using Handler = Result<Json> (*)(Ctx&);

// Rejections read as the command decoder's own, texts and value renderings
// alike.
std::string invalid(const Ctx& c, std::string_view key, const std::string& detail) {
  // Wraps the detail under the key the way the command decoder does and keeps only the message
  // text, which gives for example "invalid args `path` for command `basename`: invalid type:
  // floating point `3`, expected a string".
  return args::Arguments(c.command, nullptr).wrap(key, detail).message;
}

// Gives a pointer into the arguments for the key, or null when the key is absent or the arguments
// are not an object. The pointer lives as long as the call's arguments, or the static empty object
// that stands for them.
const Json* find(const Ctx& c, std::string_view key) {
  if (!c.args.is_object()) return nullptr;
  auto it = c.args.find(std::string(key));
  return it == c.args.end() ? nullptr : &*it;
}

// Required string. An absent key gives the missing-required-key message. A present key with any
// other value, including JSON null, gives a type error naming how that value was rendered.
Result<std::string> text(const Ctx& c, std::string_view key) {
  const Json* v = find(c, key);
  if (!v) {
    return err(invalid(c, key, "command " + std::string(c.command) + " missing required key " + std::string(key)));
  }
  if (!v->is_string()) return err(invalid(c, key, args::type_error(*v, "a string")));
  return v->get<std::string>();
}

// Optional string. An absent key and an explicit null both give an empty optional, so the caller
// cannot tell them apart. Any other non-string value is a type error.
Result<std::optional<std::string>> optional_text(const Ctx& c, std::string_view key) {
  const Json* v = find(c, key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return err(invalid(c, key, args::type_error(*v, "a string")));
  return std::optional<std::string>(v->get<std::string>());
}

// Required array of strings. The first element that is not a string rejects the whole list, with a
// type error about that element. An empty array gives an empty vector.
Result<std::vector<std::string>> text_list(const Ctx& c, std::string_view key) {
  const Json* v = find(c, key);
  if (!v) {
    return err(invalid(c, key, "command " + std::string(c.command) + " missing required key " + std::string(key)));
  }
  if (!v->is_array()) return err(invalid(c, key, args::type_error(*v, "a sequence")));
  std::vector<std::string> out;
  for (const Json& e : *v) {
    if (!e.is_string()) return err(invalid(c, key, args::type_error(e, "a string")));
    out.push_back(e.get<std::string>());
  }
  return out;
}

// Only numbers stored as unsigned are accepted, so negative integers and floating-point values are
// type errors. This includes whole-valued ones such as 3.0.
Result<uint64_t> unsigned_arg(const Ctx& c, std::string_view key) {
  const Json* v = find(c, key);
  if (!v) {
    return err(invalid(c, key, "command " + std::string(c.command) + " missing required key " + std::string(key)));
  }
  if (!v->is_number_unsigned()) return err(invalid(c, key, args::type_error(*v, "u64")));
  return v->get<uint64_t>();
}

// Window and web-view commands name their target by label; only "main"
// exists.
Status check_label(const Ctx& c) {
  // A missing or null label means the main window. Any other value fails with that value rendered
  // in the message, including a string other than the configured label and a non-string.
  const Json* v = find(c, "label");
  if (!v || v->is_null()) return Status::Ok();
  if (v->is_string() && *v == c.app.config.window.label) return Status::Ok();
  return err("window " + args::describe(*v) + " not found");
}

// This is the window's integer scale factor. Sizes and positions are multiplied by it to turn
// GTK's logical units into physical pixels, so an 800x600 window at factor 2 answers 1600x1200.
int scale(const Ctx& c) { return gtk_widget_get_scale_factor(GTK_WIDGET(c.app.window)); }

Json size_json(int w, int h) { return Json{{"width", w}, {"height", h}}; }
Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

// This is null until the window is realized, so the handlers below check it before asking GDK for
// state or frame extents.
GdkWindow* gdk_window_of(const Ctx& c) { return gtk_widget_get_window(GTK_WIDGET(c.app.window)); }

// Gives false while there is no GDK window; otherwise it tests the one state bit in the window's
// current state mask.
bool has_state(const Ctx& c, GdkWindowState bit) {
  GdkWindow* w = gdk_window_of(c);
  return w && (gdk_window_get_state(w) & bit) != 0;
}

// Scales the geometry and work area by the monitor's own factor, not the window's. A null monitor
// gives JSON null, and a monitor without a model string gets a null name.
Json monitor_json(GdkMonitor* m) {
  if (!m) return nullptr;
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(m, &geometry);
  gdk_monitor_get_workarea(m, &work);
  const int f = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", size_json(geometry.width * f, geometry.height * f)},
              {"position", position_json(geometry.x * f, geometry.y * f)},
              {"workArea", Json{{"size", size_json(work.width * f, work.height * f)},
                                {"position", position_json(work.x * f, work.y * f)}}},
              {"scaleFactor", f}};
}

// A query of the window "main": checks the label, then runs the body.
#define WINDOW_QUERY(...)      \
  [](Ctx& c) -> Result<Json> { \
    TRY(check_label(c));       \
    __VA_ARGS__                \
  }

// clang-format off
struct Entry {
  // This is the full name as the page sends it, compared whole and exactly against the call's
  // name.
  std::string_view name;
  Handler run;
};

// handle_builtin searches this table linearly, and provided_builtins sorts its names for listing,
// so the order of entries here affects neither.
const Entry kBuiltins[] = {
  // ---- app ----
  {"plugin:app|name", [](Ctx& c) -> Result<Json> { return Json(c.app.config.product_name); }},
  {"plugin:app|version", [](Ctx& c) -> Result<Json> { return Json(c.app.config.version); }},
  {"plugin:app|identifier", [](Ctx& c) -> Result<Json> { return Json(c.app.config.identifier); }},
  {"plugin:app|shell_version", [](Ctx&) -> Result<Json> {
     // Versions are read from the libraries at run time and formatted as "WebKitGTK
     // major.minor.micro, GTK major.minor.micro".
     return Json("WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
                 std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version()) +
                 ", GTK " + std::to_string(gtk_get_major_version()) + "." + std::to_string(gtk_get_minor_version()) +
                 "." + std::to_string(gtk_get_micro_version())); }},
  // Not installed from a package: no bundle type.
  {"plugin:app|bundle_type", [](Ctx&) -> Result<Json> { return Json(nullptr); }},

  // ---- deep links ----
  {"plugin:deep-link|get_current", [](Ctx& c) -> Result<Json> {
     // With no start links the answer is null rather than an empty array; otherwise the whole list
     // is answered.
     if (c.app.start_links.empty()) return Json(nullptr);
     return Json(c.app.start_links); }},

  // ---- events ----
  {"plugin:event|listen", [](Ctx& c) -> Result<Json> {
     TRY_ASSIGN(std::string event, text(c, "event"));
     TRY(check_event_name(event));
     TRY_ASSIGN(EventTarget target, parse_event_target(find(c, "target")));
     const Json* handler = find(c, "handler");
     if (!handler) return err(invalid(c, "handler", "command listen missing required key handler"));
     std::string error;
     // The call's channel hook must exist and accept the handler. When the hook is absent, the
     // rejection carries the error text still empty.
     if (!c.call.channel || !c.call.channel(*handler, error)) return err(error);
     // The handler is parsed again to get the numeric channel id the registry stores. The
     // dereference relies on the hook having just accepted this handler.
     const uint64_t channel = *wire::parse_channel_handle(*handler);
     // The answer is the registry's listener id, which unlisten takes back under eventId.
     return Json(c.app.bridge->events().listen(std::move(event), std::move(target), channel)); }},
  {"plugin:event|unlisten", [](Ctx& c) -> Result<Json> {
     TRY_ASSIGN(std::string event, text(c, "event"));
     // eventId must be an unsigned integer. unlisten's outcome is not inspected, so an id or event
     // that matches nothing still answers null.
     TRY_ASSIGN(uint64_t id, unsigned_arg(c, "eventId"));
     c.app.bridge->events().unlisten(event, id);
     return Json(nullptr); }},
  {"plugin:event|emit", [](Ctx& c) -> Result<Json> {
     TRY_ASSIGN(std::string event, text(c, "event"));
     TRY(check_event_name(event));
     const Json* payload = find(c, "payload");
     // A missing payload is sent as the JSON text null. No target is given, so this is the plain
     // emit form rather than emit_to.
     c.app.bridge->emit(event, std::nullopt, payload ? payload->dump() : "null");
     return Json(nullptr); }},
  {"plugin:event|emit_to", [](Ctx& c) -> Result<Json> {
     // The target is parsed before the event name, so a bad target is the error reported even when
     // the name is also invalid.
     TRY_ASSIGN(EventTarget target, parse_event_target(find(c, "target")));
     TRY_ASSIGN(std::string event, text(c, "event"));
     TRY(check_event_name(event));
     const Json* payload = find(c, "payload");
     c.app.bridge->emit(event, target, payload ? payload->dump() : "null");
     return Json(nullptr); }},

  // ---- opener ----
  {"plugin:shell|open", [](Ctx& c) -> Result<Json> {
     TRY_ASSIGN(std::string path, text(c, "path"));
     TRY_ASSIGN(std::optional<std::string> with, optional_text(c, "with"));
     // The opener's rule is checked before the with argument, so a refused path is reported as
     // refused even when a program is also named.
     if (!opener_allows(path)) return err(opener_refusal());
     // Any non-null with is rejected. An allowed path goes unchanged to the system's default
     // handler, and the call answers null without waiting for the launch.
     if (with) return err("opening with a named program is not supported");
     launch_default_handler(path);
     return Json(nullptr); }},

  // ---- path ----
  {"plugin:path|basename", [](Ctx& c) -> Result<Json> {
     TRY_ASSIGN(std::string path, text(c, "path"));
     TRY_ASSIGN(std::optional<std::string> ext, optional_text(c, "ext"));
     // The path helpers can fail, and their error text becomes the rejection unchanged.
     TRY_ASSIGN(std::string name, paths::basename(path, ext));
     return Json(name); }},
  {"plugin:path|dirname", [](Ctx& c) -> Result<Json> {
     TRY_ASSIGN(std::string path, text(c, "path"));
     TRY_ASSIGN(std::string dir, paths::dirname(path));
     return Json(dir); }},
  {"plugin:path|extname", [](Ctx& c) -> Result<Json> {
     TRY_ASSIGN(std::string path, text(c, "path"));
     TRY_ASSIGN(std::string ext, paths::extname(path));
     return Json(ext); }},
  {"plugin:path|is_absolute", [](Ctx& c) -> Result<Json> {
     TRY_ASSIGN(std::string path, text(c, "path"));
     return Json(paths::is_absolute(path)); }},
  {"plugin:path|join", [](Ctx& c) -> Result<Json> {
     TRY_ASSIGN(std::vector<std::string> parts, text_list(c, "paths"));
     return Json(paths::join(parts)); }},
  {"plugin:path|normalize", [](Ctx& c) -> Result<Json> {
     TRY_ASSIGN(std::string path, text(c, "path"));
     return Json(paths::normalize(path)); }},
  {"plugin:path|resolve", [](Ctx& c) -> Result<Json> {
     TRY_ASSIGN(std::vector<std::string> parts, text_list(c, "paths"));
     // The working directory is read at each call, so resolve follows any change of it during the
     // run. The returned string is freed right after paths::resolve has used it.
     char* cwd = g_get_current_dir();
     std::string resolved = paths::resolve(parts, cwd);
     g_free(cwd);
     return Json(resolved); }},
  {"plugin:path|resolve_directory", [](Ctx& c) -> Result<Json> {
     TRY_ASSIGN(std::string directory, text(c, "directory"));
     TRY_ASSIGN(std::optional<std::string> path, optional_text(c, "path"));
     // The named directory is resolved for this application's identifier. A given path is joined
     // onto that base; without one, the base itself is answered.
     TRY_ASSIGN(std::string base, resolve_directory(c.app.config.identifier, directory));
     return Json(path ? paths::join({base, *path}) : base); }},

  // ---- window (label "main" only) ----
  {"plugin:window|get_all_windows", [](Ctx& c) -> Result<Json> { return Json::array({c.app.config.window.label}); }},
  {"plugin:window|title", WINDOW_QUERY({
     const char* t = gtk_window_get_title(c.app.window);
     return Json(t ? t : ""); })},
  {"plugin:window|inner_size", WINDOW_QUERY({
     int w = 0, h = 0;
     gtk_window_get_size(c.app.window, &w, &h);
     return size_json(w * scale(c), h * scale(c)); })},
  {"plugin:window|outer_size", WINDOW_QUERY({
     GdkWindow* w = gdk_window_of(c);
     if (!w) return size_json(0, 0);
     GdkRectangle r;
     gdk_window_get_frame_extents(w, &r);
     return size_json(r.width * scale(c), r.height * scale(c)); })},
  {"plugin:window|inner_position", WINDOW_QUERY({
     GdkWindow* w = gdk_window_of(c);
     int x = 0, y = 0;
     if (w) gdk_window_get_origin(w, &x, &y);
     return position_json(x * scale(c), y * scale(c)); })},
  {"plugin:window|outer_position", WINDOW_QUERY({
     GdkWindow* w = gdk_window_of(c);
     if (!w) return position_json(0, 0);
     GdkRectangle r;
     gdk_window_get_frame_extents(w, &r);
     return position_json(r.x * scale(c), r.y * scale(c)); })},
  {"plugin:window|scale_factor", WINDOW_QUERY({ return Json(static_cast<double>(scale(c))); })},
  {"plugin:window|is_focused", WINDOW_QUERY({ return Json(gtk_window_is_active(c.app.window) != FALSE); })},
  {"plugin:window|is_maximized", WINDOW_QUERY({ return Json(gtk_window_is_maximized(c.app.window) != FALSE); })},
  {"plugin:window|is_minimized", WINDOW_QUERY({ return Json(has_state(c, GDK_WINDOW_STATE_ICONIFIED)); })},
  {"plugin:window|is_fullscreen", WINDOW_QUERY({ return Json(has_state(c, GDK_WINDOW_STATE_FULLSCREEN)); })},
  {"plugin:window|is_visible", WINDOW_QUERY({
     return Json(gtk_widget_get_visible(GTK_WIDGET(c.app.window)) != FALSE); })},
  {"plugin:window|is_resizable", WINDOW_QUERY({ return Json(gtk_window_get_resizable(c.app.window) != FALSE); })},
  {"plugin:window|is_decorated", WINDOW_QUERY({ return Json(gtk_window_get_decorated(c.app.window) != FALSE); })},
  {"plugin:window|is_closable", WINDOW_QUERY({ return Json(gtk_window_get_deletable(c.app.window) != FALSE); })},
  {"plugin:window|is_maximizable", WINDOW_QUERY({ return Json(gtk_window_get_resizable(c.app.window) != FALSE); })},
  {"plugin:window|is_minimizable", WINDOW_QUERY({ return Json(true); })},
  {"plugin:window|is_enabled", WINDOW_QUERY({
     return Json(gtk_widget_get_sensitive(GTK_WIDGET(c.app.window)) != FALSE); })},
  {"plugin:window|is_always_on_top", WINDOW_QUERY({ return Json(has_state(c, GDK_WINDOW_STATE_ABOVE)); })},
  {"plugin:window|theme", WINDOW_QUERY({ return Json(window_theme(c.app.window)); })},
  {"plugin:window|internal_toggle_maximize", WINDOW_QUERY({
     if (!gtk_window_get_resizable(c.app.window)) return Json(nullptr);
     if (gtk_window_is_maximized(c.app.window)) {
       // This runs only for a resizable window; a window that cannot be resized answers null and
       // stays as it is.
       gtk_window_unmaximize(c.app.window);
     } else {
       gtk_window_maximize(c.app.window);
     }
     return Json(nullptr); })},
  {"plugin:window|cursor_position", [](Ctx& c) -> Result<Json> {
     // This handler is not wrapped in WINDOW_QUERY, so no label is checked. Each GDK lookup falls
     // back to null when the previous one failed, leaving the position at (0, 0).
     GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(c.app.window));
     GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
     GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
     int x = 0, y = 0;
     // GDK's pointer position is scaled by the window's factor, not by the factor of the monitor
     // under the pointer.
     if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
     return position_json(x * scale(c), y * scale(c)); }},
  {"plugin:window|current_monitor", WINDOW_QUERY({
     GdkWindow* w = gdk_window_of(c);
     GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(c.app.window));
     return monitor_json(w ? gdk_display_get_monitor_at_window(d, w) : nullptr); })},
  {"plugin:window|primary_monitor", WINDOW_QUERY({
     GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(c.app.window));
     GdkMonitor* m = gdk_display_get_primary_monitor(d);
     if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
     return monitor_json(m); })},
  {"plugin:window|available_monitors", WINDOW_QUERY({
     GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(c.app.window));
     Json list = Json::array();
     for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
       // One entry per monitor, in GDK's index order; a display reporting no monitors gives an
       // empty array.
       list.push_back(monitor_json(gdk_display_get_monitor(d, i)));
     }
     return list; })},
  {"plugin:window|monitor_from_point", WINDOW_QUERY({
     const Json* x = find(c, "x");
     const Json* y = find(c, "y");
     if (!x || !x->is_number()) return err(invalid(c, "x", "expected a number"));
     if (!y || !y->is_number()) return err(invalid(c, "y", "expected a number"));
     GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(c.app.window));
     const int f = scale(c);
     const int px = static_cast<int>(x->get<double>()) / f, py = static_cast<int>(y->get<double>()) / f;
     for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
       // The physical point was turned into logical units by the window's factor, truncating
       // toward zero. For example, x 2561.7 at factor 2 becomes 1280, which lies inside a monitor
       // at x 0 that is 1920 wide.
       GdkMonitor* m = gdk_display_get_monitor(d, i);
       GdkRectangle g;
       gdk_monitor_get_geometry(m, &g);
       // Ranges are half-open, so a point exactly on a monitor's right or bottom edge belongs to
       // the next monitor. A point on no monitor answers null.
       if (px >= g.x && px < g.x + g.width && py >= g.y && py < g.y + g.height) return monitor_json(m);
     }
     return Json(nullptr); })},

  // ---- web view ----
  {"plugin:webview|get_all_webviews", [](Ctx& c) -> Result<Json> {
     // There is exactly one web view; it carries the window's label both as its own label and as
     // the label of its window.
     return Json::array({Json{{"label", c.app.config.window.label}, {"windowLabel", c.app.config.window.label}}}); }},
  {"plugin:webview|webview_size", WINDOW_QUERY({
     GtkAllocation a;
     gtk_widget_get_allocation(GTK_WIDGET(c.app.view), &a);
     return size_json(a.width * scale(c), a.height * scale(c)); })},
  {"plugin:webview|webview_position", WINDOW_QUERY({
     GtkAllocation a;
     gtk_widget_get_allocation(GTK_WIDGET(c.app.view), &a);
     return position_json(a.x * scale(c), a.y * scale(c)); })},
  {"plugin:webview|internal_toggle_devtools", [](Ctx& c) -> Result<Json> {
     // This handler is also not checked by label, and it answers null whatever state the inspector
     // ends up in.
     toggle_inspector(c.app);
     return Json(nullptr); }},
};
// clang-format on

}  // namespace

// The whole table is scanned for an exact name match. An unknown name returns false before any
// argument is read, leaving the call unanswered here.
bool handle_builtin(AppState& app, Call& call) {
  const Entry* entry = nullptr;
  for (const Entry& e : kBuiltins) {
    if (e.name == call.name) entry = &e;
  }
  if (!entry) return false;
  // Missing or non-object arguments are treated as an empty object, so handlers report missing
  // keys rather than a type error for the whole argument.
  static const Json kEmpty = Json::object();
  const Json& args = call.args && call.args->is_object() ? *call.args : kEmpty;
  std::string_view command = call.name;
  // The command part follows the first bar, so "plugin:path|join" gives "join"; a name without a
  // bar is used whole.
  const size_t bar = command.find('|');
  command = bar == std::string_view::npos ? command : command.substr(bar + 1);
  Ctx ctx{app, call, args, command};
  Result<Json> result = entry->run(ctx);
  if (result.ok()) {
    // The result is dumped compactly, and invalid UTF-8 in strings is replaced rather than thrown,
    // so a value holding bad bytes still resolves.
    call.responder->resolve(result.value().dump(-1, ' ', false, Json::error_handler_t::replace));
  } else {
    // Argument rejections and handler errors alike become the call's rejection text through the
    // same responder.
    call.responder->reject(result.error());
  }
  return true;
}

// The views point into the table's string literals, so they stay valid for the whole run; they are
// sorted in byte order.
std::vector<std::string_view> provided_builtins() {
  std::vector<std::string_view> names;
  for (const Entry& e : kBuiltins) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tavelin::shell::gtk
