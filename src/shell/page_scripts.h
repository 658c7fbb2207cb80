// The scripts the shell places into the page: the page transport, run in
// the main world of the top frame, and the relay, run in the bridge's own
// script world. Both are built by the interface and reach the shell as
// texts (Config); the shell only puts this window's values in front of
// them and writes the call of the delivery function.
//
// Stateless; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavelin::shell {

// `source` inside a block that first declares the constant the built
// scripts read their options from (wire.json's optionsName): a JSON literal
// of {origins, transportBase}, written by the JSON writer, so that no value
// becomes script source. `origins`: the application's own origins;
// `transport_base`: absolute address of the bridge's path prefix on the
// private scheme.
std::string bridge_script(std::string_view source, const std::vector<std::string>& origins,
                          std::string_view transport_base);

// The body of the function the native side calls with `count` encoded
// deliveries as the string arguments d0, d1, ... (arrays cannot be passed).
std::string deliver_body(size_t count);

}  // namespace tavelin::shell
