// The window "main" and its web view.
//
// Main thread only.
#pragma once

#include "shell/gtk/app_state.h"

namespace tavelin::shell::gtk {

// Builds the web context (persistent website data under
// Config::web_data_dir, the private scheme, no hardware acceleration) and
// the view with the bridge attached and the navigation policy, and starts
// loading the entry page. Nothing is served until the main loop runs.
void create_view(AppState& app);

// Builds the window from Config::window around the view and shows it.
void create_window(AppState& app);

// Shows or hides the web inspector in development builds; does nothing
// in release builds, which have no developer tools.
void toggle_inspector(AppState& app);

}  // namespace tavelin::shell::gtk
