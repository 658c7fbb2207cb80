// A store folder written here the way the store writes one: log records
// split across 32 KiB blocks, snappy-compressed and plain table blocks with
// shared key prefixes, and values serialized by the page's engine with
// Latin-1 and UTF-16 strings. Every collection it holds must come out of
// the extraction.
#include <gtest/gtest.h>
#include <snappy.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "postman/app_data.h"
#include "postman/leveldb.h"
#include "postman/stored_value.h"

namespace tavelin::postman {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void put_varint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}
void put_fixed32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void put_fixed64(std::string& out, uint64_t v) {
  put_fixed32(out, static_cast<uint32_t>(v));
  put_fixed32(out, static_cast<uint32_t>(v >> 32));
}

// ---- Values as the page's engine serializes them ----

// A string in the form the engine picks: one byte per character when every
// character fits, else UTF-16.
std::string v8_string(const std::u16string& s) {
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

std::u16string utf16(const std::string& utf8) {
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
std::string stored(const std::string& serialized) {
  std::string out;
  put_varint(out, 1);
  out += "\xFF\x15\xFF\x0F";
  return out + serialized;
}

// A record kept as JSON text in a string.
std::string json_string_value(const json& record) { return stored(v8_string(utf16(record.dump()))); }

// A record kept as an object of {id, data: JSON text}.
std::string object_value(const std::string& id, const json& record) {
  std::string o = "o";
  o += v8_string(u"id") + v8_string(utf16(id));
  o += v8_string(u"data") + v8_string(utf16(record.dump()));
  o += v8_string(u"n") + "I" + std::string(1, '\x0e');  // 7, zigzag
  o += "{";
  put_varint(o, 3);
  return stored(o);
}

// ---- Log files ----

class LogWriter {
 public:
  void add(const std::string& key, const std::string& value) {
    std::string batch;
    put_fixed64(batch, ++sequence_);
    put_fixed32(batch, 1);
    batch.push_back(1);
    put_varint(batch, key.size());
    batch += key;
    put_varint(batch, value.size());
    batch += value;
    record(batch);
  }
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
std::string block_of(const std::vector<std::pair<std::string, std::string>>& kv) {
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
  // One data block of `kv`, compressed when `compress`.
  void block(const std::vector<std::pair<std::string, std::string>>& kv, bool compress) {
    std::vector<std::pair<std::string, std::string>> internal;
    for (const auto& [k, v] : kv) {
      std::string key = k;
      put_fixed64(key, (uint64_t(++sequence_) << 8) | 1);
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
};

json collection(const std::string& name, int requests) {
  json items = json::array();
  for (int i = 0; i < requests; ++i) {
    items.push_back({{"name", name + " request " + std::to_string(i)},
                     {"request", {{"method", "GET"}, {"url", "https://api.example.com/" + std::to_string(i)}}}});
  }
  return {{"info", {{"name", name}, {"_postman_id", name}}}, {"item", items}};
}

class TempHome {
 public:
  TempHome() {
    std::string pattern = (fs::temp_directory_path() / "tavelin-leveldb-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
  }
  ~TempHome() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path store() const { return fs::path(root_) / kPartitionsFolder / "persist:userPartition" / kStoreFolder; }
  void write(const std::string& name, const std::string& bytes) const {
    fs::create_directories(store());
    std::ofstream(store() / name, std::ios::binary) << bytes;
  }
  const std::string& path() const { return root_; }

 private:
  std::string root_;
};

TEST(DesktopStore, EveryCollectionOfAWrittenStoreIsFound) {
  TempHome home;
  std::vector<std::string> names;
  // Tables: one compressed and one plain block, records as JSON strings,
  // as objects holding JSON text, with Latin-1 and UTF-16 text.
  TableWriter table;
  std::vector<std::pair<std::string, std::string>> first, second;
  for (int i = 0; i < 12; ++i) {
    const std::string name = i % 3 == 0 ? "Café " + std::to_string(i)                   // Latin-1
                             : i % 3 == 1 ? "Заказы " + std::to_string(i)               // UTF-16
                                          : "API \xF0\x9F\x9A\x80 " + std::to_string(i);  // a surrogate pair
    names.push_back(name);
    const std::string key = std::string("\x00\x01\x01\x01", 4) + "collection-" + std::to_string(100 + i);
    const std::string value = i % 2 ? json_string_value(collection(name, 3)) : object_value(name, collection(name, 3));
    (i < 6 ? first : second).emplace_back(key, value);
  }
  table.block(first, true);
  table.block(second, false);
  home.write("000005.ldb", table.finish());
  // The log: records that are larger than a block, split across blocks.
  LogWriter log;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "Large ünïcode collection " + std::to_string(i) + " — №";
    names.push_back(name);
    log.add("collection-large-" + std::to_string(i), json_string_value(collection(name, 400)));
  }
  // A small one that ends up right before a block boundary.
  names.push_back("Small");
  log.add("collection-small", json_string_value(collection("Small", 1)));
  ASSERT_GT(log.bytes().size(), 3 * leveldb::kLogBlockSize);
  home.write("000007.log", log.bytes());

  auto r = extract_app_data(home.path().c_str());
  ASSERT_TRUE(r.ok()) << r.error();
  const json out = json::parse(r.value());
  std::vector<std::string> found;
  for (const auto& c : out["collections"]) found.push_back(c["info"]["name"]);
  std::sort(found.begin(), found.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(found, names);
  EXPECT_EQ(out["stats"]["collectionsFound"], names.size());
  for (const auto& c : out["collections"]) {
    if (c["info"]["name"] == "Small") EXPECT_EQ(c["item"].size(), 1u);
    if (c["info"]["name"] == names.front()) EXPECT_EQ(c["item"].size(), 3u);
  }
}

TEST(DesktopStore, DamagedRecordsArePassedOverAndOtherFilesReadAsTheyStand) {
  LogWriter log;
  log.add("a", json_string_value(collection("Kept", 1)));
  log.add("b", json_string_value(collection("Damaged", 1)));
  std::string bytes = log.bytes();
  bytes[bytes.size() - 20] ^= 0x55;  // inside the second record
  std::vector<std::string> values;
  ASSERT_TRUE(leveldb::read_log(bytes, [&](std::string_view v) { values.emplace_back(v); }));
  ASSERT_EQ(values.size(), 1u);
  std::string text;
  append_stored_value(text, values[0]);
  EXPECT_EQ(json::parse(text)["info"]["name"], "Kept");
  // Not a log, not a table.
  EXPECT_FALSE(leveldb::read_log(std::string("{\"plain\":true}"), [](std::string_view) {}));
  EXPECT_FALSE(leveldb::read_table(std::string(100, 'x'), [](std::string_view) {}));
  // A value in no known form is handed on as its bytes.
  text.clear();
  append_stored_value(text, "{\"raw\":1}");
  EXPECT_EQ(text, "{\"raw\":1}\n");
}

TEST(DesktopStore, StoredStringsKeepTheirCharacters) {
  struct Case {
    std::string serialized, want;
  } cases[] = {
      {v8_string(u"Caf\u00e9"), "Café"},
      {v8_string(u"\u0417\u0430"), "За"},
      {v8_string(u"\U0001F680"), "\xF0\x9F\x9A\x80"},
      {std::string("S\x03") + "abc", "abc"},
  };
  for (const auto& c : cases) {
    std::string text;
    append_stored_value(text, stored(c.serialized));
    EXPECT_EQ(text, c.want + "\n");
  }
  std::string text;
  append_stored_value(text, object_value("x", json{{"a", "é"}}));
  EXPECT_EQ(text, "{\"id\":\"x\",\"data\":\"{\\\"a\\\":\\\"é\\\"}\",\"n\":7}\n{\"a\":\"é\"}\n");
}

}  // namespace
}  // namespace tavelin::postman
