// Driving the real window from end-to-end tests (WebKitWebDriver).
//
// Only builds with TAVELIN_AUTOMATION carry it; in every other build these
// functions do nothing and nothing can drive the window.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/gtk/app_state.h"

namespace tavelin::shell::gtk {

// True when the program was started by a WebDriver server (automation
// builds only).
bool started_by_driver();

// Outside the automation build, removes WEBKIT_INSPECTOR_SERVER and
// WEBKIT_INSPECTOR_HTTP_SERVER from the environment: WebKit would open an
// unauthenticated loopback socket for either, through which any local
// process could drive the page and call every command. Called before the
// first web context exists and before any thread reads the environment.
void forget_inspector_servers();

// Lets a driver start a session on `context`; the session's browsing
// context is the window's view.
void enable_automation(AppState& app, WebKitWebContext* context);

}  // namespace tavelin::shell::gtk
