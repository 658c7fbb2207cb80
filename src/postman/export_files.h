// The scan for Postman export files in the user's usual folders, and the
// reading of one file that a scan can return.
//
// The usual folders are the user's download, desktop and documents folders
// as the XDG user-directories file names them (falling back to ~/Downloads,
// ~/Desktop and ~/Documents), walked down to two levels below each.
// Only file names ending, in any letter case, in ".postman_collection.json",
// ".postman_environment.json" or ".postman_export.json" are found.
//
// Reading is restricted to what a scan can return: an absolute path in one
// of those folders within the walked depth, with one of the three suffixes,
// naming a regular file of at most kMaxExportFileBytes, and no NUL in the
// path. Links are followed, but the file actually opened must pass the same
// rule by its resolved path against the resolved folders: a link within the
// folders is read, one that leads out of them or to a file without an export
// suffix is refused (the scan still lists it, by the link's own name). The
// file is opened without blocking and checked on the opened descriptor, so
// a name swapped for a pipe or a device after the check cannot stall or
// feed the read.
//
// Pure functions of the file system; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tavelin::postman {

inline constexpr uint64_t kMaxExportFileBytes = 64ull << 20;

struct ExportFile {
  std::string path;       // the folder's path joined with the names below it
  std::string file_name;  // as the folder lists it
  std::string file_type;  // "collection", "environment" or "export"
  uint64_t size_bytes = 0;
  int64_t modified_at = 0;  // epoch milliseconds, 0 before the epoch
};

// The folders scanned for `home` (no trailing "/"), in the order
// downloads, desktop, documents, each listed once. `config_home` is
// $XDG_CONFIG_HOME (nullptr or relative: home + "/.config").
std::vector<std::string> export_folders(const std::string& home, const char* config_home);

// The home directory from HOME: nullopt when it is unset, empty, not
// absolute or not valid UTF-8. Trailing "/" removed.
std::optional<std::string> home_directory(const char* home);

// The "collection", "environment" or "export" of a file name, or nullopt.
std::optional<std::string> export_file_type(std::string_view file_name);

// Every export file below `folders`, newest first (equal times keep the
// walk's order). Entries whose path is not valid UTF-8 are left out, as
// are folders and files that cannot be read.
std::vector<ExportFile> scan_export_files(const std::vector<std::string>& folders);

// The JSON array of `files` as PostmanFileInfo records.
std::string write_export_files(const std::vector<ExportFile>& files);

// The text of the file at `path`, when a scan of `folders` could return it.
// Error: "Failed to read {path}: {reason}".
Result<std::string> read_export_file(const std::string& path, const std::vector<std::string>& folders);

}  // namespace tavelin::postman

namespace tavelin::postman {

// The commands, reading HOME and XDG_CONFIG_HOME: the scan's JSON array, or
// "Could not determine HOME directory".
Result<std::string> scan_postman_files();
// The file's text, or "Failed to read {path}: {reason}".
Result<std::string> read_file_contents(const std::string& path);

}  // namespace tavelin::postman
