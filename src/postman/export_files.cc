// Export-file scan and reading on POSIX directory and file calls.
//
// The suffix test lower-cases ASCII letters only. Full Unicode lower-casing
// gives the same answer for these suffixes: the only other characters that
// lower-case into ASCII are the Kelvin sign (to "k", which no suffix holds)
// and the dotted capital I (to "i" followed by a combining dot, which then
// cannot match).
#include "postman/export_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/json_writer.h"
#include "base/utf8.h"

namespace tavelin::postman {
namespace {

// Levels of sub-folders walked below each scanned folder.
constexpr int kDepthLimit = 2;

struct Suffix {
  std::string_view text;
  std::string_view type;
};
constexpr std::array<Suffix, 3> kSuffixes = {{
    {".postman_collection.json", "collection"},
    {".postman_environment.json", "environment"},
    {".postman_export.json", "export"},
}};

// True for an absolute path without empty, "." or ".." parts.
bool plain_absolute(std::string_view path) {
  if (path.size() < 2 || path.front() != '/') return false;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string strip_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The value of `key` in the user-directories file, expanded, or "".
std::string user_dir(const std::string& file_text, std::string_view key, const std::string& home) {
  size_t pos = 0;
  std::string found;
  while (pos < file_text.size()) {
    size_t end = file_text.find('\n', pos);
    if (end == std::string::npos) end = file_text.size();
    std::string_view line(file_text.data() + pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(key) || line.substr(key.size()).find('=') != 0) continue;
    std::string_view value = line.substr(key.size() + 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
      value.remove_suffix(1);
    }
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::string path;
    if (value.starts_with("$HOME")) {
      path = home + std::string(value.substr(5));
    } else {
      path = std::string(value);
    }
    found = strip_trailing_slashes(std::move(path));  // the last assignment wins, as in a shell
  }
  return found;
}

int64_t millis(const timespec& t) {
  if (t.tv_sec < 0) return 0;
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void walk(const std::string& folder, int depth, std::vector<ExportFile>& out) {
  if (depth > kDepthLimit) return;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    if (!utf8::valid(name)) continue;
    const std::string path = folder + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;  // a broken link, a vanished entry
    if (S_ISDIR(st.st_mode)) {
      if (depth < kDepthLimit) walk(path, depth + 1, out);
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    auto type = export_file_type(name);
    if (!type) continue;
    out.push_back(ExportFile{path, name, *type, static_cast<uint64_t>(st.st_size), millis(st.st_mtim)});
  }
}

std::vector<std::string> folders_from_environment(const std::string& home) {
  return export_folders(home, std::getenv("XDG_CONFIG_HOME"));
}

Error read_failure(const std::string& path, std::string_view reason) {
  return err("Failed to read " + path + ": " + std::string(reason));
}

// True when `path` is a file the scan of `folders` can list.
bool scannable(const std::string& path, const std::vector<std::string>& folders) {
  if (!plain_absolute(path)) return false;
  const size_t slash = path.rfind('/');
  if (!export_file_type(std::string_view(path).substr(slash + 1))) return false;
  for (const std::string& folder : folders) {
    if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
        path[folder.size()] != '/') {
      continue;
    }
    const std::string_view rest = std::string_view(path).substr(folder.size() + 1);
    // The file itself and at most kDepthLimit folders above it.
    if (std::count(rest.begin(), rest.end(), '/') <= kDepthLimit) return true;
  }
  return false;
}

constexpr std::string_view kNotExport = "not a Postman export file in the Downloads, Desktop or Documents folders";

// True when the file open on `fd`, by its path with every link resolved,
// passes the same rule against the resolved folders: a link is judged by
// the file it leads to, not by its own name.
bool opened_file_scannable(int fd, const std::vector<std::string>& folders) {
  const std::string fd_link = "/proc/self/fd/" + std::to_string(fd);
  std::string opened(PATH_MAX, '\0');
  const ssize_t n = readlink(fd_link.c_str(), opened.data(), opened.size());
  if (n <= 0 || static_cast<size_t>(n) >= opened.size()) return false;
  opened.resize(static_cast<size_t>(n));
  std::vector<std::string> resolved;
  for (const std::string& folder : folders) {
    if (char* real = realpath(folder.c_str(), nullptr)) {
      resolved.emplace_back(real);
      std::free(real);
    }
  }
  return scannable(opened, resolved);
}

}  // namespace

std::optional<std::string> home_directory(const char* home) {
  if (!home || !*home || home[0] != '/' || !utf8::valid(home)) return std::nullopt;
  return strip_trailing_slashes(home);
}

std::vector<std::string> export_folders(const std::string& home, const char* config_home) {
  std::string config = config_home && config_home[0] == '/' ? strip_trailing_slashes(config_home) : home + "/.config";
  std::string text;
  {
    std::ifstream in(config + "/user-dirs.dirs", std::ios::binary);
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kDirs = {{
      {"XDG_DOWNLOAD_DIR", "Downloads"},
      {"XDG_DESKTOP_DIR", "Desktop"},
      {"XDG_DOCUMENTS_DIR", "Documents"},
  }};
  std::vector<std::string> folders;
  for (const auto& [key, fallback] : kDirs) {
    std::string folder = user_dir(text, key, home);
    // A folder set to the home itself means "none" to the desktop; walking
    // the whole home instead would be neither asked for nor quick.
    if (folder.empty() || folder == home || !plain_absolute(folder) || !utf8::valid(folder)) {
      folder = home + "/" + std::string(fallback);
    }
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  }
  return folders;
}

std::optional<std::string> export_file_type(std::string_view file_name) {
  std::string lower(file_name);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const Suffix& s : kSuffixes) {
    if (std::string_view(lower).ends_with(s.text)) return std::string(s.type);
  }
  return std::nullopt;
}

std::vector<ExportFile> scan_export_files(const std::vector<std::string>& folders) {
  std::vector<ExportFile> files;
  for (const std::string& folder : folders) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    walk(folder, 0, files);
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const ExportFile& a, const ExportFile& b) { return a.modified_at > b.modified_at; });
  return files;
}

std::string write_export_files(const std::vector<ExportFile>& files) {
  JsonWriter w(files.size() * 160 + 2);
  w.begin_array();
  for (const ExportFile& f : files) {
    w.begin_object();
    w.field("path", f.path);
    w.field("fileName", f.file_name);
    w.field("fileType", f.file_type);
    w.key("sizeBytes").unsigned_integer(f.size_bytes);
    w.field("modifiedAt", f.modified_at);
    w.end_object();
  }
  w.end_array();
  return std::move(w).take();
}

Result<std::string> read_export_file(const std::string& path, const std::vector<std::string>& folders) {
  // The open call would stop at a NUL and read a file the check never saw.
  if (path.find('\0') != std::string::npos) return read_failure(path, "the path holds a NUL character");
  if (!scannable(path, folders)) return read_failure(path, kNotExport);
  // O_NONBLOCK: opening a pipe put in the file's place must not wait for a
  // writer. What was opened is checked on the descriptor itself.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return read_failure(path, std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0) return read_failure(path, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return read_failure(path, std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return read_failure(path, "not a regular file");
  if (!opened_file_scannable(fd, folders)) return read_failure(path, kNotExport);
  if (static_cast<uint64_t>(st.st_size) > kMaxExportFileBytes) {
    return read_failure(path, "the file is larger than 64 MiB");
  }
  std::string text;
  text.resize(static_cast<size_t>(st.st_size));
  size_t have = 0;
  for (;;) {
    if (have == text.size()) {
      // The file may have grown since fstat; read on up to the limit.
      if (text.size() > kMaxExportFileBytes) return read_failure(path, "the file is larger than 64 MiB");
      text.resize(std::min<size_t>(text.size() + 65536, kMaxExportFileBytes + 1));
    }
    const ssize_t n = read(fd, text.data() + have, text.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return read_failure(path, std::strerror(errno));
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  text.resize(have);
  if (!utf8::valid(text)) return read_failure(path, "stream did not contain valid UTF-8");
  return text;
}

Result<std::string> scan_postman_files() {
  auto home = home_directory(std::getenv("HOME"));
  if (!home) return err("Could not determine HOME directory");
  return write_export_files(scan_export_files(folders_from_environment(*home)));
}

Result<std::string> read_file_contents(const std::string& path) {
  auto home = home_directory(std::getenv("HOME"));
  if (!home) return read_failure(path, "Could not determine HOME directory");
  return read_export_file(path, folders_from_environment(*home));
}

}  // namespace tavelin::postman
