/*
 * Lexical POSIX path operations built on components, which splits at runs of "/" and drops empty
 * pieces. normalize keeps a stack of components, and join and resolve concatenate before
 * normalizing. basename, dirname and extname work on the raw text and return errors instead of
 * empty results.
 */
#include "shell/paths.h"

namespace tavelin::shell::paths {
namespace {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    const size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    if (i > start) out.push_back(path.substr(start, i - start));
  }
  return out;
}

// The path without trailing separators ("/" stays).
std::string_view trim_trailing(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string quoted(std::string_view path) {
  std::string out = "`";
  out.append(path);
  out += '`';
  return out;
}

}  // namespace

std::string normalize(std::string_view path) {
  const bool absolute = is_absolute(path);
  std::vector<std::string_view> kept;
  for (std::string_view c : components(path)) {
    if (c == ".") continue;
    if (c == "..") {
      // A ".." cancels the previous name, but never a kept ".."; "a/../../b" keeps "a", pops it,
      // then pushes ".." to give "../b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(c);
      }
      continue;
    }
    kept.push_back(c);
  }
  // No components left means the root for an absolute path and "." otherwise, so "" and "./" both
  // give ".".
  if (kept.empty()) return std::string(1, absolute ? '/' : '.');
  std::string out;
  if (absolute) out += '/';
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& p : parts) {
    // Only empty parts are skipped. An absolute later part is just appended, so {"a", "", "/b"}
    // gives "a//b", which normalizes to "a/b".
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string acc(cwd);
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (is_absolute(p)) {
      // An absolute part discards everything before it: {"a", "/etc", "x/.."} from "/home/u" gives
      // "/etc/x/..", which normalizes to "/etc".
      acc = p;
    } else {
      acc += '/';
      acc += p;
    }
  }
  return normalize(acc);
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

Result<std::string> basename(std::string_view path, const std::optional<std::string>& ext) {
  std::vector<std::string_view> parts = components(path);
  if (parts.empty() || parts.back() == "..") return err("path " + quoted(path) + " has no file name");
  std::string name(parts.back());
  if (ext && !ext->empty()) {
    std::string suffix = ext->front() == '.' ? *ext : "." + *ext;
    // Stripping requires the name to be longer than the suffix, so ".txt" with ext "txt" stays
    // whole instead of becoming empty.
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      name.resize(name.size() - suffix.size());
    }
  }
  return name;
}

Result<std::string> dirname(std::string_view path) {
  std::string_view p = trim_trailing(path);
  if (p.empty() || p == "/") return err("path " + quoted(path) + " has no parent directory");
  const size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return std::string(".");
  // Trimming again folds doubled separators before the last name: "a//b" gives "a/" and then "a".
  // The text is not normalized, so "a/.." yields "a".
  std::string_view parent = trim_trailing(p.substr(0, slash));
  // Only a slash at position 0 leaves an empty parent, as in "/a", whose parent is the root.
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

Result<std::string> extname(std::string_view path) {
  std::vector<std::string_view> parts = components(path);
  if (parts.empty()) return err("path " + quoted(path) + " has no extension");
  std::string_view name = parts.back();
  const size_t dot = name.rfind('.');
  // A leading dot (".profile") or a trailing one ("a.") does not count as an extension, and
  // "b.tar.gz" yields only "gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
    return err("path " + quoted(path) + " has no extension");
  }
  return std::string(name.substr(dot + 1));
}

}  // namespace tavelin::shell::paths
