// How the web process's script engine collects garbage, set through the
// environment the web process inherits.
#pragma once

namespace tavelin::shell::gtk {

// Makes every collection in the web processes started after this call a
// full one, unless the environment already names a choice of its own (a
// developer's JSC_useGenerationalGC is kept). Writes the environment:
// called before the first web context exists and before any thread reads
// the environment.
void collect_in_full();

}  // namespace tavelin::shell::gtk
