// The shell's own scripts placed into the page, as static sources.
//
// The page script runs in the page's main world of the top frame and
// defines window.__TAVELIN_IPC__ (calls, channels) and the delivery entry
// point the native side calls with JSON texts as arguments. The relay
// script runs in an isolated world, where the only message handler lives;
// it forwards the page script's messages and nothing else. The only values
// built into the sources are the shell's own constants (origins, the
// transport base address), JSON-encoded.
#pragma once

#include <string>
#include <vector>

namespace tavelin::shell::gtk {

// Name of the isolated world and of the message handler in it.
inline constexpr const char* kBridgeWorld = "tavelin-bridge";
inline constexpr const char* kMessageHandler = "tavelin";
// The body of the function the native side calls with `count` encoded
// deliveries as the string arguments d0, d1, ... (arrays cannot be passed).
std::string deliver_body(size_t count);

// `origins`: the application's own origins; `transport_base`: absolute
// address of the bridge's path prefix on the private scheme.
std::string page_script(const std::vector<std::string>& origins, const std::string& transport_base);
std::string relay_script(const std::vector<std::string>& origins);

}  // namespace tavelin::shell::gtk
