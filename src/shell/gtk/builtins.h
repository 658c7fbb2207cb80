// The shell's built-in commands ("plugin:<plug-in>|<command>") that this
// shell provides: app information, window and web-view queries, path
// helpers, events, the deep-link start links and the opener.
//
// Reached only after the permission check. Main thread only; every
// built-in answers before it returns.
#pragma once

#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace tavelin::shell::gtk {

struct AppState;

// Answers `call` through its responder and returns true, or returns false
// (answering nothing) when this shell does not provide the command.
bool handle_builtin(AppState& app, Call& call);

// The full names this shell provides, sorted.
std::vector<std::string_view> provided_builtins();

}  // namespace tavelin::shell::gtk
