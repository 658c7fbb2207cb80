// Path helpers of plugin:path|*, on POSIX paths ("/" separator). Pure text
// operations: nothing here touches the file system. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavelin::shell::paths {

// Collapses repeated separators, "." and ".." (".." above the root stays at
// the root; leading ".." of a relative path are kept) and drops a trailing
// separator. The empty path becomes ".".
std::string normalize(std::string_view path);

// The parts joined with "/", then normalized; empty parts are skipped.
std::string join(const std::vector<std::string>& parts);

// Like join, but an absolute part starts over, and a relative result is
// taken relative to `cwd`.
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);

bool is_absolute(std::string_view path);

// The last component; without `ext` at its end when given and present
// (with or without its leading "."). Fails for a path with no file name.
Result<std::string> basename(std::string_view path, const std::optional<std::string>& ext);

// Everything before the last component ("." for a bare name). Fails for
// the root and the empty path.
Result<std::string> dirname(std::string_view path);

// The extension of the last component, without its ".". Fails when there
// is none (also for names such as ".profile").
Result<std::string> extname(std::string_view path);

}  // namespace tavelin::shell::paths
