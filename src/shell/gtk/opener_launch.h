// Handing an address to the system's default handler, through GIO: no
// shell command line is ever built.
#pragma once

#include <string>

namespace tavelin::shell::gtk {

// Starts the default handler for `uri` and returns at once; a failure of
// the handler is not reported (the address has been handed over).
void launch_default_handler(const std::string& uri);

}  // namespace tavelin::shell::gtk
