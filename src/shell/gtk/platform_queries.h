// Small questions to the desktop: the user's directories and the theme.
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace tavelin::shell::gtk {

// The directory `name` names: "home", "temp", "cache", "config", "data",
// "runtime", the user folders ("desktop", "document", "download", "music",
// "picture", "public", "template", "video"), or the application's own
// "appData", "appLocalData", "appConfig", "appCache" (the base directory
// joined with `identifier`).
Result<std::string> resolve_directory(std::string_view identifier, std::string_view name);

// "dark" or "light", as the desktop's GTK settings prefer.
std::string window_theme(GtkWindow* window);

}  // namespace tavelin::shell::gtk
