// Writing a store folder the way the store writes one, for the tests and
// benchmarks of the desktop-data extraction: log files of 32 KiB blocks
// with records split across them, table files with plain or
// snappy-compressed blocks of prefix-shared keys, and values serialized
// the way the page's engine does, with Latin-1 and UTF-16 strings.
#pragma once

#include <snappy.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "postman/app_data.h"
#include "postman/leveldb.h"

namespace tavelin::postman::testing {

// A home folder of its own for one test, with the desktop program's store
// folder under it; gone with the object.
class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavelin-store-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
  }
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& path() const { return root_; }
  std::filesystem::path store() const {
    return std::filesystem::path(root_) / kPartitionsFolder / "persist:userPartition" / kStoreFolder;
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(store());
    std::ofstream(store() / name, std::ios::binary) << bytes;
  }

 private:
  std::string root_;
};

inline void put_varint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}
inline void put_fixed32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
inline void put_fixed64(std::string& out, uint64_t v) {
  put_fixed32(out, static_cast<uint32_t>(v));
  put_fixed32(out, static_cast<uint32_t>(v >> 32));
}

// ---- Values as the page's engine serializes them ----

// A string in the form the engine picks: one byte per character when every
// character fits, else UTF-16.
inline std::string v8_string(const std::u16string& s) {
  bool narrow = true;
  for (char16_t c : s) narrow = narrow && c < 0x100;
  std::string out;
  if (narrow) {
    out.push_back('"');
    put_varint(out, s.size());
    for (char16_t c : s) out.push_back(static_cast<char>(c));
  } else {
    out.push_back('c');
    put_varint(out, s.size() * 2);
    for (char16_t c : s) {
      out.push_back(static_cast<char>(c & 0xff));
      out.push_back(static_cast<char>(c >> 8));
    }
  }
  return out;
}

inline std::u16string utf16(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    uint32_t cp;
    int n;
    if (b < 0x80) cp = b, n = 1;
    else if (b < 0xE0) cp = b & 0x1F, n = 2;
    else if (b < 0xF0) cp = b & 0x0F, n = 3;
    else cp = b & 0x07, n = 4;
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// The storage's value prefix, the embedder's and the engine's headers, then the value.
inline std::string stored(const std::string& serialized) {
  std::string out;
  put_varint(out, 1);
  out += "\xFF\x15\xFF\x0F";
  return out + serialized;
}

// ---- Keys as the engine's IndexedDB writes them ----

// The key of record `id` (a string key) of object store `store` of
// database `database` (ids below 256).
inline std::string record_key(int database, int store, const std::u16string& id, int index = 1) {
  std::string out(1, '\0');
  out.push_back(static_cast<char>(database));
  out.push_back(static_cast<char>(store));
  out.push_back(static_cast<char>(index));
  out.push_back(1);  // a string key: its length in UTF-16 units, big-endian units
  put_varint(out, id.size());
  for (char16_t c : id) {
    out.push_back(static_cast<char>(c >> 8));
    out.push_back(static_cast<char>(c & 0xff));
  }
  return out;
}
inline std::string record_key(int database, int store, const std::string& ascii_id, int index = 1) {
  return record_key(database, store, std::u16string(ascii_id.begin(), ascii_id.end()), index);
}

// A record's value wrapped as the engine wraps large ones: compressed.
inline std::string compressed(const std::string& serialized, uint64_t version = 1) {
  std::string out;
  put_varint(out, version);
  out += "\xFF\x11\x02";
  std::string packed;
  snappy::Compress(serialized.data(), serialized.size(), &packed);
  return out + packed;
}

// ---- Log files ----

class LogWriter {
 public:
  void add(const std::string& key, const std::string& value) { batch({{key, value}}); }
  void remove(const std::string& key) { batch({{key, std::nullopt}}); }
  // One batch of puts (a value) and deletions (none), numbered in order.
  void batch(const std::vector<std::pair<std::string, std::optional<std::string>>>& entries) {
    std::string batch;
    put_fixed64(batch, sequence_ + 1);
    put_fixed32(batch, static_cast<uint32_t>(entries.size()));
    for (const auto& [key, value] : entries) {
      batch.push_back(value ? 1 : 0);
      put_varint(batch, key.size());
      batch += key;
      if (value) {
        put_varint(batch, value->size());
        batch += *value;
      }
      ++sequence_;
    }
    record(batch);
  }
  // The next entries are numbered from `sequence` on.
  void number_from(uint64_t sequence) { sequence_ = sequence - 1; }
  const std::string& bytes() const { return out_; }

 private:
  void record(std::string_view batch) {
    bool first = true;
    do {
      size_t left = leveldb::kLogBlockSize - out_.size() % leveldb::kLogBlockSize;
      if (left < 7) {
        out_.append(left, '\0');
        left = leveldb::kLogBlockSize;
      }
      const size_t n = std::min(batch.size(), left - 7);
      const bool last = n == batch.size();
      const char type = first && last ? 1 : first ? 2 : last ? 4 : 3;
      std::string typed(1, type);
      typed.append(batch.substr(0, n));
      put_fixed32(out_, leveldb::masked_crc32c(typed));
      out_.push_back(static_cast<char>(n & 0xff));
      out_.push_back(static_cast<char>(n >> 8));
      out_ += typed;
      batch.remove_prefix(n);
      first = false;
    } while (!batch.empty());
  }
  std::string out_;
  uint64_t sequence_ = 0;
};

// ---- Table files ----

// Entries with shared key prefixes and a restart every four entries.
inline std::string block_of(const std::vector<std::pair<std::string, std::string>>& kv) {
  std::string out, last;
  std::vector<uint32_t> restarts;
  for (size_t i = 0; i < kv.size(); ++i) {
    const auto& [key, value] = kv[i];
    size_t shared = 0;
    if (i % 4 == 0) restarts.push_back(static_cast<uint32_t>(out.size()));
    else while (shared < last.size() && shared < key.size() && last[shared] == key[shared]) ++shared;
    put_varint(out, shared);
    put_varint(out, key.size() - shared);
    put_varint(out, value.size());
    out += key.substr(shared);
    out += value;
    last = key;
  }
  if (restarts.empty()) restarts.push_back(0);
  for (uint32_t r : restarts) put_fixed32(out, r);
  put_fixed32(out, static_cast<uint32_t>(restarts.size()));
  return out;
}

class TableWriter {
 public:
  // The next entries are numbered from `sequence` on.
  void number_from(uint64_t sequence) { sequence_ = sequence - 1; }
  // One data block of `kv`, compressed when `compress`.
  void block(const std::vector<std::pair<std::string, std::string>>& kv, bool compress) {
    std::vector<std::pair<std::string, std::string>> internal;
    for (const auto& [k, v] : kv) {
      std::string key = k;
      // An empty value with deletions_ on is a deletion marker.
      const bool deletion = deletions_ && v.empty();
      put_fixed64(key, (uint64_t(++sequence_) << 8) | (deletion ? 0 : 1));
      internal.emplace_back(key, v);
    }
    const uint64_t offset = out_.size();
    const uint64_t size = write(block_of(internal), compress);
    std::string handle;
    put_varint(handle, offset);
    put_varint(handle, size);
    index_.emplace_back(internal.back().first, handle);
  }
  std::string finish() {
    std::string meta;
    put_varint(meta, out_.size());
    put_varint(meta, write(block_of({}), false));
    std::string index;
    put_varint(index, out_.size());
    put_varint(index, write(block_of(index_), true));
    std::string footer = meta + index;
    footer.resize(40, '\0');
    put_fixed64(footer, leveldb::kTableMagic);
    return out_ + footer;
  }

 private:
  uint64_t write(const std::string& contents, bool compress) {
    std::string body = contents;
    char type = 0;
    if (compress) {
      snappy::Compress(contents.data(), contents.size(), &body);
      type = 1;
    }
    out_ += body;
    std::string typed = body + std::string(1, type);
    out_.push_back(type);
    put_fixed32(out_, leveldb::masked_crc32c(typed));
    return body.size();
  }
  std::string out_;
  std::vector<std::pair<std::string, std::string>> index_;
  uint64_t sequence_ = 0;

 public:
  bool deletions_ = false;
};

// ---- Manifest ----

// A manifest naming `tables` live and logs from `log_number` on, written
// as one version edit in a log file; `extra` is appended to the edit.
inline std::string manifest(const std::vector<uint64_t>& tables, uint64_t log_number, const std::string& extra = "") {
  std::string edit;
  put_varint(edit, 1);
  const std::string comparator = "idb_cmp1";
  put_varint(edit, comparator.size());
  edit += comparator;
  put_varint(edit, 2);
  put_varint(edit, log_number);
  for (const uint64_t t : tables) {
    put_varint(edit, 7);
    put_varint(edit, 0);  // level
    put_varint(edit, t);
    put_varint(edit, 1000);  // size
    put_varint(edit, 9);
    edit += std::string(9, 'a');  // smallest key
    put_varint(edit, 9);
    edit += std::string(9, 'z');  // largest key
  }
  edit += extra;
  std::string typed(1, 1);
  typed += edit;
  std::string out;
  put_fixed32(out, leveldb::masked_crc32c(typed));
  out.push_back(static_cast<char>(edit.size() & 0xff));
  out.push_back(static_cast<char>(edit.size() >> 8));
  return out + typed;
}

}  // namespace tavelin::postman::testing
