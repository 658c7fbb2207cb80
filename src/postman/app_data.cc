// Finding the store, gathering its text and sorting what the carve finds.
//
// Memory: the gathered text is held once (reserved from the files' sizes,
// repaired to valid UTF-8 while it is copied in, beside one file at a time) and each kept object is
// written out as soon as it is classified, so no parsed tree outlives its
// object. Peak use is the text plus the objects written so far; the answer
// is then written over the text. On a busy or virtualised machine the first
// touch of each page costs more than everything else done to it, so the
// buffers are sized once and reused rather than grown by copying.
#include "postman/app_data.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <new>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "postman/carve.h"
#include "postman/json_text.h"
#include "postman/object_text.h"
#include "postman/leveldb.h"
#include "postman/stored_value.h"

namespace tavelin::postman {
namespace {

// Candidates of this many bytes or fewer are not parsed at all.
constexpr size_t kMinCandidateBytes = 51;

std::vector<std::string> list_folder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  closedir(dir);
  return names;
}

// Appends `bytes` to `out` with each invalid UTF-8 sequence replaced by
// U+FFFD.
void append_repaired(std::string& out, std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t run = i;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    out.append(bytes.data() + i, run - i);
    i = run;
    if (i >= bytes.size()) break;
    size_t bad = 0;
    const size_t n = utf8::sequence_length(bytes, i, bad);
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      i += bad;
    } else {
      out.append(bytes.data() + i, n);
      i += n;
    }
  }
}

bool read_whole(const std::string& path, std::string& buffer) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  buffer.clear();
  if (ok) {
    // One byte more than the file, so that the read meeting its end does
    // not move what was read.
    buffer.resize(static_cast<size_t>(st.st_size) + 1);
    size_t have = 0;
    for (;;) {
      if (have == buffer.size()) buffer.resize(buffer.size() + 65536);
      const ssize_t n = read(fd, buffer.data() + have, buffer.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      have += static_cast<size_t>(n);
    }
    buffer.resize(have);
  }
  close(fd);
  return ok;
}

uint64_t store_size(const std::string& store) {
  uint64_t total = 0;
  for (const std::string& name : list_folder(store)) {
    struct stat st;
    if (lstat((store + "/" + name).c_str(), &st) == 0) total += static_cast<uint64_t>(st.st_size);
  }
  return total;
}

bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

// The kept objects' texts side by side in the order they were found, and
// which list each belongs to. One buffer reserved from the text it is carved
// from grows far less often than four that each double on their own, and
// fresh memory is the dearest part of a large extraction.
struct Lists {
  struct Kept {
    size_t which, offset, size;
  };
  std::string text;
  std::vector<Kept> kept;
  std::array<uint64_t, 4> count{};

  // An object's text is written into `text` between begin and end.
  void begin(size_t which) {
    kept.push_back(Kept{which, text.size(), 0});
    ++count[which];
  }
  void end() { kept.back().size = text.size() - kept.back().offset; }
};

enum List : size_t { kCollections = 0, kEnvironments = 1, kFolders = 2, kRequests = 3 };

// The list a read object belongs to, or -1 when it is dropped.
int classify(const ObjectText& o) {
  const auto has = [&](const char* key) { return o.has(key); };
  if (has("request") && has("name")) return kRequests;
  if (has("url") && has("method")) return kRequests;
  if (!o.has_array("item")) {
    if (has("name") && o.has_array("values")) return kEnvironments;
    return -1;
  }
  if (has("info")) return kCollections;
  if (has("name")) return kFolders;
  return -1;
}

// The answer, written into `out` (cleared first; its memory is reused).
void assemble(const Lists& lists, uint64_t scanned, std::string& out) {
  static constexpr std::array<std::string_view, 4> kNames = {"collections", "environments", "folders", "requests"};
  out.clear();
  out.reserve(lists.text.size() + lists.kept.size() + 256);
  out.push_back('{');
  for (size_t i = 0; i < 4; ++i) {
    out.append("\"").append(kNames[i]).append("\":[");
    bool first = true;
    for (const Lists::Kept& k : lists.kept) {
      if (k.which != i) continue;
      if (!first) out.push_back(',');
      first = false;
      out.append(lists.text, k.offset, k.size);
    }
    out.append("],");
  }
  out.append("\"stats\":{\"collectionsFound\":").append(std::to_string(lists.count[kCollections]));
  out.append(",\"environmentsFound\":").append(std::to_string(lists.count[kEnvironments]));
  out.append(",\"foldersFound\":").append(std::to_string(lists.count[kFolders]));
  out.append(",\"requestsFound\":").append(std::to_string(lists.count[kRequests]));
  out.append(",\"totalBytesScanned\":").append(std::to_string(scanned)).append("}}");
}

void carve_into(std::string_view text, Lists& lists) {
  lists.text.reserve(text.size() + 65536);
  ObjectText object;
  carve(text, [&](std::string_view candidate) {
    if (candidate.size() < kMinCandidateBytes) return;
    // As strict as the bounded reader: nesting within the writer's limit,
    // and a NUL byte refused rather than taken for the end of the candidate.
    if (!object.read(candidate)) return;
    const int which = classify(object);
    if (which < 0) return;
    lists.begin(static_cast<size_t>(which));
    object.write(lists.text);
    lists.end();
  });
}

}  // namespace

std::string classify_carved(std::string_view text) {
  Lists lists;
  carve_into(text, lists);
  std::string out;
  assemble(lists, text.size(), out);
  return out;
}

Result<std::string> extract_app_data(const char* home) {
  if (!home || !*home || !utf8::valid(home)) return err("Cannot resolve HOME");
  std::string base(home);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string partitions = base + "/" + kPartitionsFolder;
  struct stat st;
  if (stat(partitions.c_str(), &st) != 0) {
    return err("Postman not found. No data at ~/.config/Postman/Partitions/");
  }
  std::string chosen;
  uint64_t chosen_size = 0;
  bool found = false;
  for (const std::string& entry : list_folder(partitions)) {
    const std::string candidate = partitions + "/" + entry + "/" + kStoreFolder;
    if (stat(candidate.c_str(), &st) != 0) continue;
    const uint64_t size = store_size(candidate);
    if (!found || size > chosen_size) {
      chosen = candidate;
      chosen_size = size;
      found = true;
    }
  }
  if (!found) return err("No Postman IndexedDB found in any partition");

  std::vector<std::string> files;
  for (const std::string& name : list_folder(chosen)) {
    if (ends_with(name, ".ldb") || ends_with(name, ".log")) files.push_back(chosen + "/" + name);
  }
  // Each file is read the way the store writes it (log records joined
  // across blocks, table blocks uncompressed, stored strings decoded); a
  // file that is neither a log nor a table is taken as it stands.
  std::string buffer, decoded, text;
  // Reserved once from the files' sizes: uncompressed blocks and strings
  // widened to UTF-8 make the text up to about three times the files, and
  // reserved memory that is never written costs nothing.
  uint64_t total = 0;
  for (const std::string& path : files) {
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += static_cast<uint64_t>(st.st_size);
  }
  try {
    text.reserve(3 * total + 65536);
  } catch (const std::bad_alloc&) {
    text.reserve(total);
  }
  for (const std::string& path : files) {
    if (!read_whole(path, buffer)) continue;
    decoded.clear();
    const auto on_value = [&decoded](std::string_view value) { append_stored_value(decoded, value); };
    const bool read = ends_with(path, ".log") ? leveldb::read_log(buffer, on_value) : leveldb::read_table(buffer, on_value);
    const std::string_view bytes = read ? std::string_view(decoded) : std::string_view(buffer);
    append_repaired(text, bytes);
  }
  std::string().swap(buffer);
  std::string().swap(decoded);
  if (text.empty()) return err("Postman database is empty");

  Lists lists;
  carve_into(text, lists);
  // The answer takes the text's memory, which is touched already.
  const uint64_t scanned = text.size();
  assemble(lists, scanned, text);
  return text;
}

}  // namespace tavelin::postman
