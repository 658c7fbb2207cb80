// The floor the window benchmark measures Tavelin against: a bare WebKitGTK
// window built from the same libraries with the same view settings, which
// WebKitWebDriver can drive like the program's automation build. Its page
// holds a plain text field and twenty panes that a click switches between,
// the least a request editor and a tab bar could cost.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

namespace {

constexpr const char* kPage = R"(<!doctype html>
<html><body style="margin:0;font:14px sans-serif">
<div id="tabs"></div>
<input id="url" style="width:600px" placeholder="Enter request URL...">
<div id="panes"></div>
<script>
  const tabs = document.getElementById('tabs');
  const panes = document.getElementById('panes');
  for (let i = 0; i < 20; i++) {
    const b = document.createElement('button');
    b.textContent = 'Tab ' + i;
    b.dataset.tabId = 't' + i;
    b.onclick = () => {
      for (const p of panes.children) p.hidden = p.dataset.pane !== 't' + i;
      b.dataset.active = 'true';
    };
    tabs.appendChild(b);
    const p = document.createElement('div');
    p.dataset.pane = 't' + i;
    p.hidden = i !== 0;
    p.textContent = 'Pane ' + i;
    panes.appendChild(p);
  }
</script>
</body></html>)";

WebKitWebView* g_view = nullptr;

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) { return g_view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* server = std::getenv("WEBKIT_INSPECTOR_SERVER");
  const bool driven = server && *server;
  WebKitWebContext* context = webkit_web_context_get_default();
  if (driven) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, "web-context", context,
                                        "is-controlled-by-automation", driven, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(g_view, kPage, "http://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
