// What the GTK back-end keeps for the one application it runs.
//
// Main thread only: created by `run`, filled in as the application starts
// (window and view on activation) and alive until the process ends.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace tavelin::shell::gtk {

class Bridge;

struct AppState {
  Config config;
  SetupHook setup;
  InvokeHandler invoke;
  GtkApplication* app = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  std::vector<std::string> start_links;  // the deep links the program was started with
  std::unique_ptr<Bridge> bridge;
  bool activated = false;
  bool driven = false;  // under WebDriver (automation builds only)
  bool closing = false;   // the window waits for the page's pending saves
  guint close_timer = 0;  // the bound on that wait, while it runs
  bool close_held = false;  // a close was held once for unsaved edits; the next one goes through
  // The page's process stopped and the interface is being loaded again;
  // `page_notice` is what the reloaded page is told once it has loaded.
  bool reloading_page = false;
  std::string page_notice;
};

}  // namespace tavelin::shell::gtk
