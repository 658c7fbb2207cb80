// The web process's collector, set before the web process starts.
//
// JavaScriptCore collects young objects often and starts a full collection
// only once the old generation has grown to about three times the young
// space. What a send leaves behind lives through a young collection while
// it is in use and dies at a later send, so with the window busy from one
// send to the next it waits for that full collection: over 1,000 sends the
// page held 12-14 MB live after every full collection, while the web
// process grew by 60-120 KiB a send and had not stopped when the run ended.
// A full collection, once one came, took the growth back. With every
// collection a full one the process stays level from the first hundred
// sends on. Each collection then marks the whole heap; with 2,000 and
// 10,000 requests in the store, opening the palette, the environment editor
// and starting up measured the same as before within the spread.
//
// WebKitGTK offers no API for this. Its memory pressure settings collect
// only once the whole process is over a bound, and then also drop the
// compiled code at every check. This can go once the engine collects the old
// generation of a busy page without waiting for that growth.
#include "shell/gtk/collector.h"

#include <cstdlib>

namespace tavelin::shell::gtk {

void collect_in_full() {
  // The last argument keeps a value already set.
  ::setenv("JSC_useGenerationalGC", "0", 0);
}

}  // namespace tavelin::shell::gtk
