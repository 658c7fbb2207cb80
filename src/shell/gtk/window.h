// The window "main" and its web view.
//
// Main thread only. `create_window` builds the web context (persistent
// website data under Config::web_data_dir, the private scheme, no hardware
// acceleration), the view with the bridge attached and the navigation
// policy, and the window from Config::window; then starts loading the
// entry page and shows the window.
#pragma once

#include "shell/gtk/app_state.h"

namespace tavelin::shell::gtk {

void create_window(AppState& app);

// Shows or hides the web inspector in development builds; does nothing
// in release builds, which have no developer tools.
void toggle_inspector(AppState& app);

}  // namespace tavelin::shell::gtk
