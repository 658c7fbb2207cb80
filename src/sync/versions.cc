/*
 * Orders row versions by change time, then by writer device, and turns them into and back from
 * "{ms} {client}" text; parse_version reads what version_text writes.
 */
#include "sync/versions.h"

#include "sync/operations.h"
#include "sync/sync_meta.h"

namespace tavelin::sync {

bool newer(const Version& a, const Version& b) {
  if (a.ms != b.ms) return a.ms > b.ms;
  // With equal times and either device unknown, neither version counts as newer, in either order
  // of arguments.
  if (a.client.empty() || b.client.empty()) return false;
  return a.client > b.client;
}

std::string version_text(const Version& v) { return millis_text(v.ms) + " " + v.client; }

std::optional<Version> parse_version(std::string_view text) {
  const size_t space = text.find(' ');
  auto ms = parse_timestamp(text.substr(0, space));
  if (!ms) return std::nullopt;
  Version v;
  v.ms = *ms;
  if (space != std::string_view::npos) v.client = std::string(text.substr(space + 1));
  return v;
}

}  // namespace tavelin::sync
