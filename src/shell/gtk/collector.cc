// The web process's collector, set before the web process starts.
//
// JavaScriptCore collects young objects often and the old generation only
// once it has grown by a set fraction since the last full collection. Each
// send leaves objects that lived through a young collection while they
// were on screen (the answer shown, the lists the store replaced, the view
// React drew) and died at the next send. With the window busy from one send
// to the next those wait for the next full collection: over 1,000 sends the
// page kept 12-14 MB live after every full collection while the web process
// grew by 60-120 KiB a send and did not stop within the run; a full
// collection, when one came, took it back. With every collection a full one
// the process stays level from the first hundred sends on, at the same
// cost per collection as a full collection over a heap this size.
//
// WebKitGTK offers no API for this; its memory pressure settings only
// collect once the whole process is above a bound, and then also drop the
// compiled code on every check. This can go once the engine collects the old
// generation of a busy page without waiting for that growth.
#include "shell/gtk/collector.h"

#include <cstdlib>

namespace tavelin::shell::gtk {

void collect_in_full() {
  // The last argument keeps a value already set.
  ::setenv("JSC_useGenerationalGC", "0", 0);
}

}  // namespace tavelin::shell::gtk
