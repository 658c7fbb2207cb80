// The GTK 3 + WebKitGTK 4.1 back-end of shell::run.
//
// Start: check for a display, start the view loading, register as the
// unique application on the session bus (when there is one), hand deep
// links to an instance that already runs, else run the loop; on activation
// create the window "main" around the view, call the setup hook, and serve
// the page. Closing the window ends the
// loop and the process.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/deep_links.h"
#include "shell/gtk/app_state.h"
#include "shell/gtk/automation.h"
#include "shell/gtk/bridge.h"
#include "shell/gtk/collector.h"
#include "shell/gtk/window.h"
#include "shell/shell.h"

namespace tavelin::shell {
namespace gtk {
namespace {

constexpr const char* kDeepLinkEvent = "deep-link://new-url";

std::string no_display_reason() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) return "no display found (DISPLAY is not set)";
  return std::string("the display ") + (display && *display ? display : wayland) + " cannot be opened";
}

// Without a session bus GLib would try to start one of its own that
// outlives the program; such a start runs as a second, independent
// instance instead.
bool session_bus_available() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
  return g_file_test(socket.c_str(), G_FILE_TEST_EXISTS);
}

void on_activate(GApplication*, gpointer data) {
  auto& app = *static_cast<AppState*>(data);
  if (app.activated) {
    if (app.window) gtk_window_present(app.window);
    return;
  }
  app.activated = true;
  create_window(app);
  // Calls from the page are delivered by this same thread, so none is
  // processed before the hook has returned.
  if (app.setup) {
    std::optional<std::string> error = app.setup();
    if (error) {
      std::fprintf(stderr, "%s\n", error->c_str());
      std::fflush(stderr);
      // WebKit's threads are running; leave without running destructors.
      std::_Exit(1);
    }
  }
}

void on_open(GApplication* gapp, GFile** files, gint count, gchar*, gpointer data) {
  auto& app = *static_cast<AppState*>(data);
  nlohmann::json links = nlohmann::json::array();
  for (gint i = 0; i < count; ++i) {
    char* uri = g_file_get_uri(files[i]);
    if (uri) links.push_back(uri);
    g_free(uri);
  }
  if (!app.activated) on_activate(gapp, data);
  if (!links.empty() && app.bridge) app.bridge->emit(kDeepLinkEvent, std::nullopt, links.dump());
  if (app.window) gtk_window_present(app.window);
}

// Passes this launch's links (or a plain activation) to the instance that
// already runs.
int hand_over(GApplication* gapp, const std::vector<std::string>& links) {
  if (links.empty()) {
    g_application_activate(gapp);
  } else {
    std::vector<GFile*> files;
    for (const std::string& link : links) files.push_back(g_file_new_for_uri(link.c_str()));
    g_application_open(gapp, files.data(), static_cast<gint>(files.size()), "");
    for (GFile* f : files) g_object_unref(f);
  }
  GDBusConnection* bus = g_application_get_dbus_connection(gapp);
  if (bus) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return 0;
}

}  // namespace
}  // namespace gtk

int run(const Config& config, SetupHook setup, InvokeHandler invoke, int argc, char** argv) {
  gtk::forget_inspector_servers();
  gtk::collect_in_full();
  int gtk_argc = 1;
  char* program = argc > 0 && argv[0] ? argv[0] : const_cast<char*>("tavelin");
  char* gtk_args[] = {program, nullptr};
  char** gtk_argv = gtk_args;
  if (!gtk_init_check(&gtk_argc, &gtk_argv)) {
    std::fprintf(stderr,
                 "Tavelin needs a graphical display: %s. Run it on a desktop, or under xvfb-run.\n",
                 gtk::no_display_reason().c_str());
    return 101;
  }

  if (config.page_transport_script.empty() || config.relay_script.empty() || config.close_flush_script.empty()) {
    std::fprintf(stderr, "Tavelin was built without the page side of its bridge; rebuild the interface.\n");
    return 101;
  }

  gtk::AppState state;
  state.config = config;
  state.setup = std::move(setup);
  state.invoke = std::move(invoke);
  state.start_links = deep_links_in(argc, argv, config.deep_link_schemes);
  state.driven = gtk::started_by_driver();

  auto make_app = [&state, &config](bool unique) {
    GApplicationFlags flags = G_APPLICATION_HANDLES_OPEN;
    if (!unique) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
    state.app = gtk_application_new(config.identifier.c_str(), flags);
    g_signal_connect(state.app, "activate", G_CALLBACK(gtk::on_activate), &state);
    g_signal_connect(state.app, "open", G_CALLBACK(gtk::on_open), &state);
    return G_APPLICATION(state.app);
  };
  GApplication* gapp = make_app(gtk::session_bus_available());

  // The web processes start while the bus answers; a launch that turns out
  // to be a second one leaves again at once and takes them with it.
  state.bridge = std::make_unique<gtk::Bridge>(state);
  gtk::create_view(state);

  GError* error = nullptr;
  if (!g_application_register(gapp, nullptr, &error)) {
    // The bus refused us; run on our own rather than not at all.
    g_clear_error(&error);
    g_object_unref(state.app);
    gapp = make_app(false);
    if (!g_application_register(gapp, nullptr, &error)) {
      std::fprintf(stderr, "error while running tavelin application: %s\n", error ? error->message : "unknown error");
      std::_Exit(101);
    }
  }
  if (g_application_get_is_remote(gapp)) {
    const int status = gtk::hand_over(gapp, state.start_links);
    std::_Exit(status);
  }

  const int status = g_application_run(gapp, 1, gtk_argv);
  // The web processes end with their connection; nothing else to tear down.
  std::fflush(stdout);
  std::_Exit(status);
}

}  // namespace tavelin::shell
