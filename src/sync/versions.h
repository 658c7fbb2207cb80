// Versions of a synchronised row, and the one rule that orders them.
//
// Every device decides between two versions of a row the same way, in
// whatever order they arrive: the later change time wins, and of two with
// the same time the one written by the greater device id (compared as
// text). Equal time and device is the same version. A row's version is
// the time its operation carries (the latest of its updated_at, its
// deleted_at and the time noted in sync_changes) and the device that wrote
// it; the version last exchanged with the server is kept in the row's
// remote_id as "{milliseconds} {device id}".
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavelin::sync {

struct Version {
  int64_t ms = 0;
  // The writer's device id; empty in versions stored by earlier releases,
  // which kept only the time.
  std::string client;
};

// True when `a` is newer than `b` by the rule above. A stored version
// without a device (an earlier release's) is compared by time alone.
bool newer(const Version& a, const Version& b);

// "{ms} {client}", as remote_id keeps it.
std::string version_text(const Version& v);

// Reads version_text, or an earlier release's remote_id (the operation's
// timestamp text alone). Nothing when the time does not read.
std::optional<Version> parse_version(std::string_view text);

}  // namespace tavelin::sync
