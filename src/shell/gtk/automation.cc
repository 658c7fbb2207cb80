// WebKitWebDriver starts the program with WEBKIT_INSPECTOR_SERVER set to
// the address it listens on, then asks for an automation session; the view
// must then be one created as controlled by automation.
#include "shell/gtk/automation.h"

#include <cstdio>
#include <cstdlib>

namespace tavelin::shell::gtk {

#ifdef TAVELIN_AUTOMATION

void forget_inspector_servers() {}

bool started_by_driver() {
  const char* server = std::getenv("WEBKIT_INSPECTOR_SERVER");
  return server && *server;
}

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<AppState*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& app = *static_cast<AppState*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app.config.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(app.config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

void enable_automation(AppState& app, WebKitWebContext* context) {
  if (!app.driven) return;
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &app);
}

#else

void forget_inspector_servers() {
  ::unsetenv("WEBKIT_INSPECTOR_SERVER");
  ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

bool started_by_driver() { return false; }
void enable_automation(AppState&, WebKitWebContext*) {}

#endif

}  // namespace tavelin::shell::gtk
