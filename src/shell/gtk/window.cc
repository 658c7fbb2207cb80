// Navigation policy: the view only ever shows the application's own
// origin. Other top-level navigations, frame loads and new windows are
// refused; a user's click on a link that asks for a new window goes to the
// system's handler when the opener would accept the address.
//
// Closing the window first runs the interface's close flush (built with the
// page transport, Config::close_flush_script) and waits for it, at most
// kCloseFlushMs, so that an edit made just before the close is not lost. An
// edit that could not be saved keeps the window open once, with the page
// saying why.
//
// When the page's process stops (a crash, a script that exhausts memory,
// a kill), WebKit leaves the view blank. The interface is loaded again
// from its entry page, as at start-up, and the reloaded page says what
// happened. Saved data lives in the store and in the network process's
// local storage, neither of which goes with the page's process; what goes
// is an edit the page had not yet saved.
#include "shell/gtk/window.h"

#include <cstdio>
#include <string>

#include "shell/gtk/automation.h"
#include "shell/gtk/bridge.h"
#include "shell/gtk/opener_launch.h"
#include "shell/gtk/scheme.h"
#include "shell/opener.h"
#include "shell/route.h"

namespace tavelin::shell::gtk {
namespace {

bool on_own_origin(const AppState& app, const char* uri) {
  if (!uri) return false;
  for (const std::string& own : app.bridge->origins()) {
    if (url_has_origin(uri, own)) return true;
  }
  return false;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& app = *static_cast<AppState*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                         webkit_navigation_action_is_user_gesture(action);
    if (clicked && uri && opener_allows(uri)) launch_default_handler(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (on_own_origin(app, uri)) return FALSE;
  // Frames may start empty; nothing else from elsewhere is shown. The
  // decision does not say which frame navigates, so an empty document for
  // the top frame is stopped when its load starts (on_load_changed).
  const std::string_view u = uri ? uri : "";
  if (u == "about:blank" || u == "about:srcdoc") return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The top frame never leaves the application's origin: a load of anything
// else (the empty documents that frames may show) is stopped before it
// commits, keeping the page, or replaced by the entry page if it did.
void keep_top_frame_home(AppState& app, WebKitLoadEvent event) {
  const char* uri = webkit_web_view_get_uri(app.view);
  if (!uri || on_own_origin(app, uri)) return;
  if (app.config.dev_url.size() > 0 && std::string_view(uri).starts_with(app.config.dev_url)) return;
  webkit_web_view_stop_loading(app.view);
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
    const std::string entry = app.config.scheme + "://" + app.config.host + "/" + app.config.entry_path;
    webkit_web_view_load_uri(app.view, entry.c_str());
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

std::string entry_uri(const Config& config) {
  return !config.dev_url.empty() ? config.dev_url : config.scheme + "://" + config.host + "/" + config.entry_path;
}

// Shows `text` above the interface until dismissed. Injected code is not
// bound by the page's content-security policy, and the text is an
// argument, never script source.
constexpr const char* kNoticeScript = R"js(
const note = document.createElement('div')
note.setAttribute('role', 'alert')
note.setAttribute('data-testid', 'page-restarted-notice')
Object.assign(note.style, {
  position: 'fixed', top: '8px', left: '50%', transform: 'translateX(-50%)', zIndex: '2147483647',
  maxWidth: '640px', padding: '8px 12px', borderRadius: '6px', display: 'flex', gap: '12px',
  alignItems: 'center', background: '#7f1d1d', color: '#ffffff', font: '13px system-ui, sans-serif',
  boxShadow: '0 2px 8px rgba(0, 0, 0, 0.4)',
})
const message = document.createElement('span')
message.textContent = text
const dismiss = document.createElement('button')
dismiss.type = 'button'
dismiss.textContent = 'Dismiss'
Object.assign(dismiss.style, {
  background: 'transparent', color: 'inherit', border: '1px solid currentColor', borderRadius: '4px',
  padding: '2px 8px', font: 'inherit', cursor: 'pointer',
})
dismiss.addEventListener('click', () => note.remove())
note.append(message, dismiss)
document.body.append(note)
return true
)js";

void show_page_notice(AppState& app) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "text", "s", app.page_notice.c_str());
  webkit_web_view_call_async_javascript_function(app.view, kNoticeScript, -1, g_variant_dict_end(&args), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
  app.page_notice.clear();
}

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it ran out of memory";
    default:
      return "it was ended";
  }
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& app = *static_cast<AppState*>(data);
  const char* why = termination_reason(reason);
  if (!app.view || app.closing) return;
  // Stopped again before the reloaded page had even loaded: loading it
  // once more would only repeat that, for ever.
  if (app.reloading_page) {
    std::fprintf(stderr, "Tavelin's page stopped again while it was loading (%s); it is not loaded again\n", why);
    return;
  }
  std::fprintf(stderr, "Tavelin's page stopped (%s); loading the interface again\n", why);
  app.reloading_page = true;
  app.page_notice = std::string("The window's page stopped (") + why +
                    ") and was loaded again. Everything saved is kept; an edit made in the last moments before "
                    "may need to be made again.";
  webkit_web_view_load_uri(app.view, entry_uri(app.config).c_str());
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& app = *static_cast<AppState*>(data);
  keep_top_frame_home(app, event);
  if (event == WEBKIT_LOAD_COMMITTED) app.bridge->page_committed();
  if (event == WEBKIT_LOAD_FINISHED && app.reloading_page) {
    app.reloading_page = false;
    std::fprintf(stderr, "Tavelin's page was loaded again\n");
    show_page_notice(app);
  }
}


// How long a close waits for the page's pending saves.
constexpr guint kCloseFlushMs = 1000;

// Ends a close once the page answered or the wait ran out, whichever came
// first; the later one finds the window gone.
void finish_close(AppState& app) {
  if (app.close_timer) g_source_remove(app.close_timer);
  app.close_timer = 0;
  if (app.window) gtk_widget_destroy(GTK_WIDGET(app.window));
}

// The page answered that an edit is still unsaved: the window stays open,
// and the page shows why. Only once: the next close goes through whatever
// the answer, so a store that keeps failing cannot keep the window open.
// A close whose wait already ran out has destroyed the window; nothing to hold.
void hold_close(AppState& app) {
  if (app.close_timer == 0) return;
  g_source_remove(app.close_timer);
  app.close_timer = 0;
  app.closing = false;
  app.close_held = true;
}

// Whether the close flush's answer lets the window go: anything but an
// explicit false does, a script that could not run included (a page that
// cannot run it cannot save either).
bool may_close(JSCValue* answer) {
  return !(answer && jsc_value_is_boolean(answer) && !jsc_value_to_boolean(answer));
}

// Both ways a window closes come here: the window manager's close button
// (delete-event) and a close asked of the view (the page, or a WebDriver
// session ending).
void close_after_flush(AppState& app) {
  if (app.closing) return;
  if (!app.view) {
    if (app.window) gtk_widget_destroy(GTK_WIDGET(app.window));
    return;
  }
  app.closing = true;
  app.close_timer = g_timeout_add(kCloseFlushMs, +[](gpointer p) -> gboolean {
    auto& state = *static_cast<AppState*>(p);
    state.close_timer = 0;
    finish_close(state);
    return G_SOURCE_REMOVE;
  }, &app);
  webkit_web_view_call_async_javascript_function(
      app.view, app.config.close_flush_script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer p) {
        auto& state = *static_cast<AppState*>(p);
        GError* error = nullptr;
        JSCValue* answer = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (error) {
          std::fprintf(stderr, "Tavelin could not write the pending saves before closing: %s\n", error->message);
          g_error_free(error);
        }
        const bool go = may_close(answer);
        if (answer) g_object_unref(answer);
        // A WebDriver session ending closes the window with nobody to read
        // the page; holding it would only stall the session's end.
        if (!go && !state.close_held && !state.driven) {
          hold_close(state);
          return;
        }
        finish_close(state);
      },
      &app);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  close_after_flush(*static_cast<AppState*>(data));
  return TRUE;
}

gboolean on_close(WebKitWebView*, gpointer data) {
  close_after_flush(*static_cast<AppState*>(data));
  return TRUE;
}

WebKitWebsiteDataManager* data_manager(const Config& config) {
  if (config.web_data_dir.empty()) return webkit_website_data_manager_new_ephemeral();
  // WebKit would create the missing parents with mode 0755, among them the
  // application's data directory, which holds secrets and must be 0700.
  g_mkdir_with_parents(config.web_data_dir.c_str(), 0700);
  const std::string cache = config.web_data_dir + "/cache";
  return webkit_website_data_manager_new("base-data-directory", config.web_data_dir.c_str(), "base-cache-directory",
                                         cache.c_str(), nullptr);
}

// A link click makes WebKit connect to the link's host ahead of time, even
// when the navigation is then refused; with the feature off a refused link
// opens no connection.
void disable_link_preconnect(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(f), "LinkPreconnect") == 0) {
      webkit_settings_set_feature_enabled(settings, f, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

WebKitSettings* view_settings() {
  WebKitSettings* settings = webkit_settings_new();
  // Without a GPU, acceleration only adds llvmpipe's memory to the web process.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef TAVELIN_DEV
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  disable_link_preconnect(settings);
  return settings;
}

void set_icon(GtkWindow* window, const WindowConfig& w) {
  if (!w.icon_rgba || w.icon_width <= 0 || w.icon_height <= 0) return;
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(w.icon_rgba, GDK_COLORSPACE_RGB, TRUE, 8, w.icon_width, w.icon_height,
                                             w.icon_width * 4, nullptr, nullptr);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
}

}  // namespace

void create_view(AppState& app) {
  const Config& config = app.config;
  WebKitWebsiteDataManager* manager = data_manager(config);
  app.context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  register_scheme(app, app.context);
  enable_automation(app, app.context);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  app.bridge->attach(content);
  WebKitSettings* settings = view_settings();
  app.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.context, "settings", settings,
                                          "user-content-manager", content, "is-controlled-by-automation",
                                          app.driven ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(app.view, "decide-policy", G_CALLBACK(on_decide_policy), &app);
  g_signal_connect(app.view, "create", G_CALLBACK(on_create), &app);
  g_signal_connect(app.view, "load-changed", G_CALLBACK(on_load_changed), &app);
  g_signal_connect(app.view, "close", G_CALLBACK(on_close), &app);
  g_signal_connect(app.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &app);
  // Held until the process ends; the window adds its own reference.
  g_object_ref_sink(app.view);

  webkit_web_view_load_uri(app.view, entry_uri(config).c_str());
}

void create_window(AppState& app) {
  const Config& config = app.config;
  app.window = GTK_WINDOW(gtk_application_window_new(app.app));
  gtk_window_set_title(app.window, config.window.title.c_str());
  gtk_window_set_default_size(app.window, config.window.width, config.window.height);
  GdkGeometry hints{};
  hints.min_width = config.window.min_width;
  hints.min_height = config.window.min_height;
  gtk_window_set_geometry_hints(app.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  set_icon(app.window, config.window);
  gtk_container_add(GTK_CONTAINER(app.window), GTK_WIDGET(app.view));
  g_signal_connect(app.window, "delete-event", G_CALLBACK(on_delete), &app);
  g_signal_connect(app.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto& state = *static_cast<AppState*>(data);
                     state.window = nullptr;
                     state.view = nullptr;
                   }),
                   &app);
  gtk_widget_show_all(GTK_WIDGET(app.window));
}

void toggle_inspector(AppState& app) {
#ifdef TAVELIN_DEV
  if (!app.view) return;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(app.view);
  if (webkit_web_inspector_is_attached(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
#else
  (void)app;
#endif
}

}  // namespace tavelin::shell::gtk
