// The floor the window benchmark measures Tavelin against: a bare WebKitGTK
// window built from the same libraries with the same view settings, which
// WebKitWebDriver can drive like the program's automation build. Its page
// holds a plain text field and twenty panes that a click switches between,
// the least a request editor and a tab bar could cost, and a menu that
// Ctrl+K shows over a backdrop covering the whole window: a panel with a
// text field and ten lines, rewritten on every key in the field, the least
// a command menu in a modal dialog could cost (Escape hides it).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

namespace {

constexpr const char* kPage = R"page(<!doctype html>
<html><body style="margin:0;font:14px sans-serif">
<div id="tabs"></div>
<input id="url" style="width:600px" placeholder="Enter request URL...">
<div id="panes"></div>
<div id="backdrop" hidden style="position:fixed;inset:0;background:rgba(0,0,0,0.8)"></div>
<div id="menu" hidden style="position:fixed;top:50%;left:50%;transform:translate(-50%,-50%);width:512px;background:#fff;border:1px solid #ccc;border-radius:8px">
  <input id="find" style="box-sizing:border-box;width:100%;height:48px;border:0;border-bottom:1px solid #ccc">
  <div id="lines" style="max-height:300px;overflow-y:auto"></div>
</div>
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
  const backdrop = document.getElementById('backdrop');
  const menu = document.getElementById('menu');
  const find = document.getElementById('find');
  const lines = document.getElementById('lines');
  const fill = (text) => lines.replaceChildren(...Array.from({ length: 10 }, (_, i) => {
    const line = document.createElement('div');
    line.className = 'line';
    line.style.padding = '12px 8px';
    line.textContent = 'Entry ' + i + ' ' + text;
    return line;
  }));
  const show = (on) => {
    backdrop.hidden = menu.hidden = !on;
    if (!on) return lines.replaceChildren();
    find.value = '';
    fill('');
    find.focus();
  };
  find.oninput = () => fill(find.value);
  addEventListener('keydown', (e) => {
    if (e.ctrlKey && e.key === 'k') { e.preventDefault(); show(true); }
    else if (e.key === 'Escape') show(false);
  });
</script>
</body></html>)page";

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
