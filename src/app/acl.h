// Permissions of the window for the shell's built-in commands.
//
// Built-in commands are called as "plugin:" + plug-in + "|" + command. The
// window "main", showing the application's own content, may call exactly
// the granted ones; everything else is refused with
// "Command {} not allowed by ACL". The program's own commands never come
// here. The list is fixed at build time; lookups are read-only.
#pragma once

#include <span>
#include <string_view>

namespace tavelin::acl {

// True when `command` (the full "plugin:..." name) is granted to the window
// `window_label` for a page whose origin is the application's own.
bool allowed(std::string_view command, std::string_view window_label, bool local_origin);

// Every granted full command name, sorted.
std::span<const std::string_view> granted_commands();

// The shell's internal command that fetches queued channel data; it needs
// no grant.
inline constexpr std::string_view kChannelDataCommand = "plugin:__TAVELIN_CHANNEL__|fetch";

}  // namespace tavelin::acl
