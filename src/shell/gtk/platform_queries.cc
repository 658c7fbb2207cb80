/*
 * Answers two desktop questions through GLib and GTK: where a named user or application directory
 * lies, and whether the window's theme is dark. Names are matched first against the user folders,
 * which may be unset, and then against the fixed base directories.
 */
#include "shell/gtk/platform_queries.h"

#include <cstring>

namespace tavelin::shell::gtk {

Result<std::string> resolve_directory(std::string_view identifier, std::string_view name) {
  struct Special {
    std::string_view name;
    GUserDirectory dir;
  };
  constexpr Special kSpecial[] = {
      {"desktop", G_USER_DIRECTORY_DESKTOP},   {"document", G_USER_DIRECTORY_DOCUMENTS},
      {"download", G_USER_DIRECTORY_DOWNLOAD}, {"music", G_USER_DIRECTORY_MUSIC},
      {"picture", G_USER_DIRECTORY_PICTURES},  {"public", G_USER_DIRECTORY_PUBLIC_SHARE},
      {"template", G_USER_DIRECTORY_TEMPLATES}, {"video", G_USER_DIRECTORY_VIDEOS},
  };
  // Among the known names, only a user folder can fail: g_get_user_special_dir returns null when
  // the folder is not configured, and that becomes an error naming the folder.
  for (const Special& s : kSpecial) {
    if (name != s.name) continue;
    const char* dir = g_get_user_special_dir(s.dir);
    if (!dir) return err("the " + std::string(name) + " directory is not known on this system");
    return std::string(dir);
  }
  const std::string id(identifier);
  if (name == "home") return std::string(g_get_home_dir());
  if (name == "temp") return std::string(g_get_tmp_dir());
  if (name == "cache") return std::string(g_get_user_cache_dir());
  if (name == "config") return std::string(g_get_user_config_dir());
  if (name == "data") return std::string(g_get_user_data_dir());
  if (name == "runtime") return std::string(g_get_user_runtime_dir());
  // Both names give the same path, the data directory joined with identifier; for example
  // /home/u/.local/share and identifier app give /home/u/.local/share/app.
  if (name == "appData" || name == "appLocalData") return std::string(g_get_user_data_dir()) + "/" + id;
  if (name == "appConfig") return std::string(g_get_user_config_dir()) + "/" + id;
  if (name == "appCache") return std::string(g_get_user_cache_dir()) + "/" + id;
  return err("unknown directory `" + std::string(name) + "`");
}

std::string window_theme(GtkWindow* window) {
  GtkSettings* settings = gtk_settings_get_for_screen(gtk_window_get_screen(window));
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
  // The theme name is searched for "dark" or "Dark" anywhere in it, so a theme whose name ends in
  // -dark counts as dark even when the preference flag is off.
  const bool dark = prefer_dark || (theme && std::strstr(theme, "dark") != nullptr) ||
                    (theme && std::strstr(theme, "Dark") != nullptr);
  // g_object_get hands back its own copy of the string property, which must be freed here; g_free
  // accepts the null left when no theme name is set.
  g_free(theme);
  return dark ? "dark" : "light";
}

}  // namespace tavelin::shell::gtk
