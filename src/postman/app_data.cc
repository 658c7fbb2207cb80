// Finding the store, gathering its text and sorting what the carve finds.
//
// On a busy or virtualised machine the first touch of each page of fresh
// memory costs more than everything else done to it, and one thread
// touching pages is slower than several. So the work is done side by side,
// large buffers are backed in 2 MiB pages (base/allocator.h) and touched as
// few times as can be:
// - the files are read and decoded once into buffers each thread reuses,
//   and each file's text copied into memory its thread maps for it, with
//   room after it for the start of the texts that follow; the texts are
//   carved where they stand, never gathered into one;
// - the texts are carved in stretches side by side, each writing its kept
//   objects into a buffer of its own, and the stretches are joined where
//   one reading from the start would go on (see carve_and_assemble);
// - the texts are given back before the answer's memory is taken, and the
//   kept objects are copied into the answer side by side.
// No parsed tree is built: each kept object is read into a flat list of
// its values and written from there (object_text.h).
#include "postman/app_data.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/allocator.h"
#include "base/utf8.h"
#include "postman/carve.h"
#include "postman/indexed_db.h"
#include "postman/leveldb.h"
#include "postman/object_text.h"
#include "postman/stored_value.h"

namespace tavelin::postman {
namespace {

// Candidates of this many bytes or fewer are not parsed at all.
constexpr size_t kMinCandidateBytes = 51;
// Threads for one extraction at most, and the least text a stretch carved
// on its own is worth. Decoding and carving are bound by the processor and
// by first touches of fresh memory, not by the disk (the files are read
// from the page cache), so they go as wide as the cores of a workstation.
constexpr size_t kMaxThreads = 16;
constexpr size_t kMinStretch = size_t(1) << 20;

size_t stretches_for(size_t bytes) {
  return std::clamp<size_t>(bytes / kMinStretch, 1, 2 * std::min<size_t>(kMaxThreads, std::max(1u, std::thread::hardware_concurrency())));
}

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

// Runs work(0, w) .. work(count - 1, w) on up to `threads` threads, this
// one among them (w: which of them, from 0), and waits for all. The first
// exception is passed on.
void side_by_side(size_t count, size_t threads, const std::function<void(size_t, size_t)>& work) {
  std::atomic<size_t> next{0};
  std::mutex mu;
  std::exception_ptr failure;
  const auto loop = [&](size_t w) {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        work(i, w);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mu);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> started;
  for (size_t t = 1; t < std::min(threads, count); ++t) {
    try {
      started.emplace_back(loop, t);
    } catch (const std::system_error&) {
      break;  // the threads there are do the work
    }
  }
  loop(0);
  for (std::thread& t : started) t.join();
  if (failure) std::rethrow_exception(failure);
}

size_t worker_threads() { return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads); }

// A candidate that starts before a stretch ends at most this many bytes
// into it (the window, at four bytes a character at most).
constexpr size_t kReach = 4 * kCarveWindow + 16;

// One stretch of the text, carved from its own start as if the text began
// there. Each kept object's answer text is written into the stretch's own
// buffer as it is found, and copied into its place in the answer once every
// place is known. The candidates near the start are noted too, kept or
// not, so that the join can tell where this reading and the one before it
// meet: that is never further in than kReach.
struct Stretch {
  struct Kept {
    size_t start;    // the candidate in the text
    size_t at;       // its answer text in `written`
    size_t written;  // the length of that
    size_t place;    // where it goes in the answer
    int which;       // its list
  };
  struct Candidate {
    size_t start, end;  // in the text; end is the closing brace
    size_t kept;        // objects kept before it
  };
  std::string_view piece;  // the text from `base` on, as far as this stretch reads
  size_t base = 0;
  size_t begin = 0, stop = 0;
  std::vector<Candidate> near;  // the candidates that start within kReach of `begin`
  size_t kept_beyond = 0;       // objects kept before the first candidate after those
  size_t taken = 0;             // candidates taken
  size_t last_end = 0;          // the last one's closing brace
  std::vector<Kept> kept;
  size_t first_kept = 0;  // the kept objects that belong to the answer start here
  std::string written;    // the kept objects' answer texts, one after another

  void carve_from(size_t start, ObjectText& object) {
    near.clear();
    kept.clear();
    written.clear();
    // The answer texts come to about the candidates' length, at most the
    // stretch's; a larger one grows the buffer.
    if (written.capacity() < stop - start) {
      written.reserve(stop - start);
      back_large_buffer(written.data(), written.capacity(), 0);
    }
    first_kept = 0;
    taken = 0;
    bool past = false;
    carve_until(piece.substr(start - base), stop - start, [&](std::string_view candidate) {
      const size_t at = base + static_cast<size_t>(candidate.data() - piece.data());
      ++taken;
      last_end = at + candidate.size() - 1;
      if (!past && at < begin + kReach) {
        near.push_back(Candidate{at, last_end, kept.size()});
      } else if (!past) {
        past = true;
        kept_beyond = kept.size();
      }
      if (candidate.size() < kMinCandidateBytes) return;
      // As strict as the bounded reader: nesting within the writer's limit,
      // and a NUL byte refused rather than taken for the end of the candidate.
      if (!object.read(candidate)) return;
      const int which = classify(object);
      if (which < 0) return;
      const size_t before = written.size();
      object.write(written);
      kept.push_back(Kept{at, before, written.size() - before, 0, which});
    });
    if (!past) kept_beyond = kept.size();
  }

  // Takes the candidates from the first that starts at or after `resume`
  // (within kReach of the start); false when one before it reaches past
  // `resume` (the two readings do not meet there).
  bool keep_from(size_t resume) {
    size_t first = 0;
    while (first < near.size() && near[first].start < resume) ++first;
    if (first > 0 && near[first - 1].end >= resume) return false;
    first_kept = first < near.size() ? near[first].kept : kept_beyond;
    taken -= first;
    return true;
  }

  // Copies the kept objects taken into their places in `out`.
  void copy(char* out) const {
    for (size_t k = first_kept; k < kept.size(); ++k) {
      std::memcpy(out + kept[k].place, written.data() + kept[k].at, kept[k].written);
    }
  }
};

// Where to cut the text into `parts` stretches: after a line end near
// each even cut (stored values are written one a line), else at the next
// character's start.
std::vector<size_t> cuts(std::string_view text, size_t parts) {
  std::vector<size_t> at{0};
  for (size_t k = 1; k < parts; ++k) {
    size_t cut = std::max(at.back(), text.size() / parts * k);
    const size_t line = text.find('\n', cut);
    if (line != std::string_view::npos && line - cut < 65536) {
      cut = line + 1;
    } else {
      while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    }
    if (cut > at.back() && cut < text.size()) at.push_back(cut);
  }
  at.push_back(text.size());
  return at;
}

// Memory for the texts one thread decodes, one after another: mappings of
// its own, backed in 2 MiB pages and faulted in by the thread that copies
// into them. Mapped rather than allocated so that the room can be
// generous: pages never written are never backed.
class Room {
 public:
  Room() = default;
  Room(Room&& other) noexcept : chunks_(std::move(other.chunks_)), used_(other.used_) { other.chunks_.clear(); }
  Room& operator=(Room&&) = delete;
  ~Room() {
    for (const auto& [at, size] : chunks_) munmap(at, size);
  }

  // `size` bytes, not yet written; throws std::bad_alloc when no memory
  // can be mapped.
  char* take(size_t size) {
    if (chunks_.empty() || chunks_.back().second - used_ < size) {
      const size_t want = std::max(kChunk, (size + kChunk - 1) / kChunk * kChunk);
      void* at = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (at == MAP_FAILED) throw std::bad_alloc();
      chunks_.emplace_back(static_cast<char*>(at), want);
      back_large_buffer(at, want, 0);
      used_ = 0;
    }
    char* at = chunks_.back().first + used_;
    used_ += size;
    return at;
  }

 private:
  static constexpr size_t kChunk = size_t(256) << 20;
  std::vector<std::pair<char*, size_t>> chunks_;
  size_t used_ = 0;
};

// One part of the text in a buffer of its own: its `length` bytes from
// `base` on, followed in `text` by the next bytes of the whole text, up to
// kReach of them, so that a stretch that ends where the part ends reads
// what it would read in the whole text.
struct Part {
  std::string_view text;
  size_t base = 0, length = 0;
};

// Carves the text in stretches side by side and joins them into the answer.
// The text is given in parts that follow each other (`parts`), each cut
// into stretches by its share of `stretches`.
// The candidates are those one reading from the start would find: a
// stretch's own reading is the same once the candidates before it end
// before a candidate of its own starts, and where they do not meet the
// stretch is carved again from where the one before left off. Each kept
// object's text is written once, into its stretch's buffer, and copied into
// its place in the answer. `release_text` is called once the text is no
// longer read, before the answer's memory is taken: the answer is about as
// long as the text, and memory just given back is cheaper to take again
// than fresh memory.
std::string carve_and_assemble(const std::vector<Part>& parts, size_t stretch_count, size_t threads,
                               uint64_t scanned, const std::function<void()>& release_text) {
  size_t total = 0;
  for (const Part& part : parts) total += part.length;
  std::vector<Stretch> stretches;
  for (const Part& part : parts) {
    if (part.length == 0) continue;
    // Rounded up, so that no part is carved in fewer stretches than its
    // share.
    const size_t share = (part.length * std::max<size_t>(stretch_count, 1) + total - 1) / total;
    const std::vector<size_t> at = cuts(part.text.substr(0, part.length), share);
    for (size_t k = 0; k + 1 < at.size(); ++k) {
      Stretch& s = stretches.emplace_back();
      s.piece = part.text;
      s.base = part.base;
      s.begin = part.base + at[k];
      s.stop = part.base + at[k + 1];
    }
  }
  std::vector<ObjectText> objects(std::max<size_t>(std::min(threads, stretches.size()), 1));
  side_by_side(stretches.size(), threads,
               [&](size_t k, size_t w) { stretches[k].carve_from(stretches[k].begin, objects[w]); });
  // The join: `resume` is where one reading from the start goes on.
  size_t resume = 0;
  for (Stretch& s : stretches) {
    if (resume >= s.stop) {
      s.taken = 0;
      s.first_kept = s.kept.size();
      continue;
    }
    if (resume > s.begin && !s.keep_from(resume)) s.carve_from(resume, objects[0]);
    if (s.taken > 0) resume = s.last_end + 1;
  }
  release_text();

  // The answer's layout: its own short texts, and the place of each kept
  // object, lists in their order, objects in the text's.
  static constexpr std::array<std::string_view, 4> kNames = {"collections", "environments", "folders", "requests"};
  std::array<uint64_t, 4> found{};
  std::string own;
  std::vector<std::pair<size_t, size_t>> own_at;  // (place in the answer, offset in own)
  std::vector<size_t> commas;
  size_t size = 0;
  const auto add_own = [&](std::string_view t) {
    own_at.emplace_back(size, own.size());
    own.append(t);
    size += t.size();
  };
  add_own("{");
  for (size_t i = 0; i < 4; ++i) {
    add_own(std::string("\"").append(kNames[i]).append("\":["));
    for (Stretch& st : stretches) {
      for (size_t k = st.first_kept; k < st.kept.size(); ++k) {
        Stretch::Kept& o = st.kept[k];
        if (static_cast<size_t>(o.which) != i) continue;
        if (found[i]++ > 0) commas.push_back(size++);
        o.place = size;
        size += o.written;
      }
    }
    add_own("],");
  }
  std::string stats = "\"stats\":{\"collectionsFound\":" + std::to_string(found[kCollections]);
  stats.append(",\"environmentsFound\":").append(std::to_string(found[kEnvironments]));
  stats.append(",\"foldersFound\":").append(std::to_string(found[kFolders]));
  stats.append(",\"requestsFound\":").append(std::to_string(found[kRequests]));
  stats.append(",\"totalBytesScanned\":").append(std::to_string(scanned)).append("}}");
  add_own(stats);
  own_at.emplace_back(size, own.size());

  std::string out;
  out.reserve(size);
  back_large_buffer(out.data(), out.capacity(), threads);
  out.resize(size);
  for (size_t k = 0; k + 1 < own_at.size(); ++k) {
    std::memcpy(out.data() + own_at[k].first, own.data() + own_at[k].second, own_at[k + 1].second - own_at[k].second);
  }
  for (const size_t c : commas) out[c] = ',';
  side_by_side(stretches.size(), threads, [&](size_t k, size_t) {
    stretches[k].copy(out.data());
    std::string().swap(stretches[k].written);
  });
  return out;
}

}  // namespace

std::string classify_carved(std::string_view text, size_t stretches) {
  return carve_and_assemble({Part{text, 0, text.size()}}, stretches ? stretches : stretches_for(text.size()),
                            worker_threads(), text.size(), [] {});
}

namespace {

// One entry of a record or a blob list, as a file holds it.
struct Found {
  std::string key;
  uint64_t sequence = 0;
  bool deleted = false;
  std::string value;
};

uint64_t file_number(std::string_view name) {
  uint64_t n = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

// The live files of the store: those the manifest names, when CURRENT
// names a manifest that can be read; else every table and log.
std::vector<std::string> live_files(const std::string& store) {
  std::vector<std::string> names = list_folder(store);
  std::sort(names.begin(), names.end());
  std::string current, manifest;
  leveldb::Version version;
  bool known = false;
  if (read_whole(store + "/CURRENT", current)) {
    while (!current.empty() && (current.back() == '\n' || current.back() == '\r')) current.pop_back();
    known = current.find('/') == std::string::npos && current.starts_with("MANIFEST-") &&
            read_whole(store + "/" + current, manifest) && leveldb::read_manifest(manifest, version);
  }
  std::vector<std::string> files;
  for (const std::string& name : names) {
    const bool table = ends_with(name, ".ldb") || ends_with(name, ".sst");
    const bool log = ends_with(name, ".log");
    if (!table && !log) continue;
    if (known) {
      // Tables a finished or interrupted compaction left behind, and logs
      // already written out to tables, hold older versions: a deletion may
      // since have been compacted away, so they are never read.
      const uint64_t n = file_number(name);
      if (table && !version.tables.count(n)) continue;
      if (log && n < version.log_number && n != version.prev_log_number) continue;
    }
    files.push_back(store + "/" + name);
  }
  return files;
}

}  // namespace

Result<std::string> extract_store(const std::string& store) {
  const std::vector<std::string> files = live_files(store);
  const size_t threads = worker_threads();
  std::vector<std::vector<Found>> per_file(files.size());
  std::vector<uint64_t> damaged_in(files.size(), 0);
  std::vector<uint64_t> bytes_in(files.size(), 0);
  side_by_side(files.size(), threads, [&](size_t k, size_t) {
    std::string bytes;
    if (!read_whole(files[k], bytes)) return;
    bytes_in[k] = bytes.size();
    if (bytes.empty()) return;
    std::vector<Found>& found = per_file[k];
    const auto on_entry = [&found](const leveldb::Entry& e) {
      const idb::KeyParts parts = idb::parse_key(e.key);
      if (parts.kind == idb::KeyKind::kOther) return;
      found.push_back(Found{std::string(e.key), e.sequence, e.deleted, std::string(e.value)});
    };
    const bool log = ends_with(files[k], ".log");
    const bool read = log ? leveldb::read_log(bytes, on_entry, &damaged_in[k]) : leveldb::read_table(bytes, on_entry, &damaged_in[k]);
    if (!read) ++damaged_in[k];  // a file that is neither: nothing in it can be read
  });
  uint64_t file_bytes = 0, damaged = 0;
  for (size_t k = 0; k < files.size(); ++k) file_bytes += bytes_in[k], damaged += damaged_in[k];
  if (file_bytes == 0) return err("Postman database is empty");

  // The current version of each key: the highest sequence number, which a
  // deletion may hold.
  std::vector<const Found*> all;
  for (const auto& list : per_file)
    for (const Found& f : list) all.push_back(&f);
  std::sort(all.begin(), all.end(), [](const Found* a, const Found* b) {
    if (a->key != b->key) return a->key < b->key;
    return a->sequence > b->sequence;
  });
  struct Record {
    const Found* found;
    idb::KeyParts parts;
  };
  std::vector<Record> records;
  std::unordered_map<std::string, const Found*> blob_lists;
  for (size_t i = 0; i < all.size(); ++i) {
    if (i > 0 && all[i]->key == all[i - 1]->key) continue;
    if (all[i]->deleted) continue;
    const idb::KeyParts parts = idb::parse_key(all[i]->key);
    if (parts.kind == idb::KeyKind::kRecord) records.push_back(Record{all[i], parts});
    if (parts.kind == idb::KeyKind::kBlobList) blob_lists.emplace(idb::record_identity(parts), all[i]);
  }
  std::string blob_folder = store;
  if (ends_with(blob_folder, ".leveldb")) blob_folder.resize(blob_folder.size() - 8);
  blob_folder += ".blob";

  // Each record on its own: its value decoded to text and carved whole,
  // whatever its length, so that nothing of one record runs into the next.
  struct Kept {
    int which;
    std::string text;
  };
  struct Worker {
    ObjectText object;
    std::string serialized, text;
    uint64_t damaged = 0, scanned = 0;
  };
  std::vector<std::vector<Kept>> kept(records.size());
  std::vector<Worker> workers(std::max<size_t>(1, std::min(threads, records.size())));
  side_by_side(records.size(), threads, [&](size_t r, size_t w) {
    Worker& worker = workers[w];
    const Record& record = records[r];
    const idb::Unwrapped u = idb::unwrap(record.found->value);
    std::string_view serialized;
    switch (u.wrap) {
      case idb::Wrap::kPlain:
        serialized = u.serialized;
        break;
      case idb::Wrap::kCompressed:
        if (idb::uncompress(u.compressed, worker.serialized)) serialized = worker.serialized;
        break;
      case idb::Wrap::kBlob: {
        const auto list = blob_lists.find(idb::record_identity(record.parts));
        if (list == blob_lists.end()) break;
        const std::vector<uint64_t> numbers = idb::blob_numbers(list->second->value);
        if (u.blob_index >= numbers.size()) break;
        std::string& blob = worker.text;
        if (!read_whole(idb::blob_path(blob_folder, record.parts.database, numbers[u.blob_index]), blob)) break;
        // A blob holds the serialized value, compressed the same way when
        // that made it smaller.
        if (blob.starts_with(std::string_view("\xFF\x11\x02", 3))) {
          if (idb::uncompress(std::string_view(blob).substr(3), worker.serialized)) serialized = worker.serialized;
        } else {
          worker.serialized.swap(blob);
          serialized = worker.serialized;
        }
        break;
      }
      case idb::Wrap::kDamaged:
        break;
    }
    worker.text.clear();
    bool object = false;
    if (serialized.empty() || !append_decoded_value(worker.text, serialized, &object)) {
      ++worker.damaged;
      return;
    }
    if (!utf8::valid(worker.text)) {
      std::string repaired;
      append_repaired(repaired, worker.text);
      worker.text.swap(repaired);
    }
    worker.scanned += worker.text.size();
    std::vector<Kept>& out = kept[r];
    // An object value kept whole: the strings inside it that follow its
    // text are part of it, not records of their own.
    bool whole = false;
    carve(worker.text, [&](std::string_view candidate) {
      if (whole || candidate.size() < kMinCandidateBytes) return;
      if (!worker.object.read(candidate)) return;
      const int which = classify(worker.object);
      if (which < 0) return;
      if (object && out.empty() && candidate.data() == worker.text.data()) whole = true;
      Kept k{which, {}};
      worker.object.write(k.text);
      out.push_back(std::move(k));
    }, worker.text.size() + 1);
  });
  uint64_t scanned = 0;
  for (const Worker& w : workers) damaged += w.damaged, scanned += w.scanned;

  static constexpr std::array<std::string_view, 4> kNames = {"collections", "environments", "folders", "requests"};
  std::array<uint64_t, 4> found{};
  size_t size = 64;
  for (const auto& list : kept)
    for (const Kept& k : list) size += k.text.size() + 1;
  std::string answer;
  answer.reserve(size + 256);
  answer += '{';
  for (size_t i = 0; i < 4; ++i) {
    answer.append("\"").append(kNames[i]).append("\":[");
    for (const auto& list : kept) {
      for (const Kept& k : list) {
        if (static_cast<size_t>(k.which) != i) continue;
        if (found[i]++ > 0) answer += ',';
        answer += k.text;
      }
    }
    answer += "],";
  }
  answer.append("\"stats\":{\"collectionsFound\":").append(std::to_string(found[kCollections]));
  answer.append(",\"damagedRecordsSkipped\":").append(std::to_string(damaged));
  answer.append(",\"environmentsFound\":").append(std::to_string(found[kEnvironments]));
  answer.append(",\"foldersFound\":").append(std::to_string(found[kFolders]));
  answer.append(",\"requestsFound\":").append(std::to_string(found[kRequests]));
  answer.append(",\"totalBytesScanned\":").append(std::to_string(scanned)).append("}}");
  return answer;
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

  return extract_store(chosen);
}

}  // namespace tavelin::postman
