/*
 * Hands the address to GIO's asynchronous default-handler launch. The completion callback only
 * finishes the operation and discards any error.
 */
#include "shell/gtk/opener_launch.h"

#include <gio/gio.h>

namespace tavelin::shell::gtk {

void launch_default_handler(const std::string& uri) {
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        g_app_info_launch_default_for_uri_finish(result, &error);
        g_clear_error(&error);
      },
      nullptr);
}

}  // namespace tavelin::shell::gtk
