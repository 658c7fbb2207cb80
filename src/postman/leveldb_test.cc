// A store folder written here the way the store writes one: log records
// split across 32 KiB blocks, snappy-compressed and plain table blocks with
// shared key prefixes, and values serialized by the page's engine with
// Latin-1 and UTF-16 strings. Every collection it holds must come out of
// the extraction.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "postman/app_data.h"
#include "postman/leveldb.h"
#include "postman/leveldb_test_support.h"
#include "postman/stored_value.h"

namespace tavelin::postman {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing;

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

json collection(const std::string& name, int requests) {
  json items = json::array();
  for (int i = 0; i < requests; ++i) {
    items.push_back({{"name", name + " request " + std::to_string(i)},
                     {"request", {{"method", "GET"}, {"url", "https://api.example.com/" + std::to_string(i)}}}});
  }
  return {{"info", {{"name", name}, {"_postman_id", name}}}, {"item", items}};
}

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
    log.add(record_key(1, 1, "collection-large-" + std::to_string(i)), json_string_value(collection(name, 400)));
  }
  // A small one that ends up right before a block boundary.
  names.push_back("Small");
  log.add(record_key(1, 1, "collection-small"), json_string_value(collection("Small", 1)));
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
    if (c["info"]["name"] == "Small") {
      EXPECT_EQ(c["item"].size(), 1u);
    }
    if (c["info"]["name"] == names.front()) {
      EXPECT_EQ(c["item"].size(), 3u);
    }
  }
}

TEST(DesktopStore, DamagedRecordsArePassedOverAndOtherFilesReadAsTheyStand) {
  LogWriter log;
  log.add("a", json_string_value(collection("Kept", 1)));
  log.add("b", json_string_value(collection("Damaged", 1)));
  std::string bytes = log.bytes();
  bytes[bytes.size() - 20] ^= 0x55;  // inside the second record
  std::vector<std::string> values;
  uint64_t damaged = 0;
  ASSERT_TRUE(leveldb::read_log(bytes, [&](const leveldb::Entry& e) { values.emplace_back(e.value); }, &damaged));
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(damaged, 1u);
  std::string text;
  append_stored_value(text, values[0]);
  EXPECT_EQ(json::parse(text)["info"]["name"], "Kept");
  // Not a log, not a table.
  EXPECT_FALSE(leveldb::read_log(std::string("{\"plain\":true}"), [](const leveldb::Entry&) {}));
  EXPECT_FALSE(leveldb::read_table(std::string(100, 'x'), [](const leveldb::Entry&) {}));
  // A value in no known form is handed on as its bytes.
  text.clear();
  append_stored_value(text, "{\"raw\":1}");
  EXPECT_EQ(text, "{\"raw\":1}\n");
}

// Known values of CRC-32C (iSCSI's test patterns, and the check value),
// masked as the store keeps them; lengths below and above one word.
TEST(DesktopStore, ChecksumsAreThoseOfTheStore) {
  const auto mask = [](uint32_t c) { return ((c >> 15) | (c << 17)) + 0xa282ead8u; };
  std::string ascending, descending;
  for (int i = 0; i < 32; ++i) ascending.push_back(static_cast<char>(i)), descending.push_back(static_cast<char>(31 - i));
  const struct {
    std::string bytes;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xC1D04330u},
      {"123456789", 0xE3069283u},
      {std::string(32, '\0'), 0x8A9136AAu},
      {std::string(32, '\xFF'), 0x62A8AB43u},
      {ascending, 0x46DD794Eu},
      {descending, 0x113FDB5Cu},
  };
  for (const auto& c : cases) EXPECT_EQ(leveldb::masked_crc32c(c.bytes), mask(c.crc)) << c.bytes.size();
}

TEST(DesktopStore, StoredStringsKeepTheirCharacters) {
  struct Case {
    std::string serialized, want;
  } cases[] = {
      {v8_string(u"Caf\u00e9"), "Café"},
      {v8_string(u"\u0417\u0430"), "За"},
      {v8_string(u"\U0001F680"), "\xF0\x9F\x9A\x80"},
      {std::string("S\x03") + "abc", "abc"},
      // Every width of character, and surrogates that do not pair.
      {v8_string(u"A\u0080\u00ff z"), "A\u0080\u00ff z"},
      {v8_string(u"a\u07ff\u0800\u20ac\uffff\U0010FFFF"), "a\u07ff\u0800\u20ac\uffff\U0010FFFF"},
      {v8_string(u"a\xD83D"), "a\uFFFD"},
      {v8_string(u"\xDE00z"), "\uFFFDz"},
      {v8_string(u"\xD83Dx\xD83D\xD83D\xDE80"), "\uFFFDx\uFFFD\U0001F680"},
  };
  for (const auto& c : cases) {
    std::string text;
    append_stored_value(text, stored(c.serialized));
    EXPECT_EQ(text, c.want + "\n");
  }
  // ASCII runs are widened several characters at a time: a wider
  // character at every place of such a run, in runs of every length.
  for (size_t length = 1; length <= 19; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      for (const auto& [wide, utf8] : {std::pair<std::u16string, std::string>{u"\u00e9", "é"}, {u"\u0417", "З"}, {u"\U0001F680", "\xF0\x9F\x9A\x80"}}) {
        std::u16string in;
        std::string want;
        for (size_t i = 0; i < length; ++i) {
          if (i == at) in += wide, want += utf8;
          in += static_cast<char16_t>('a' + i), want += static_cast<char>('a' + i);
        }
        if (at == length) in += wide, want += utf8;
        std::string text;
        append_stored_value(text, stored(v8_string(in)));
        EXPECT_EQ(text, want + "\n") << "length " << length << ", at " << at;
      }
    }
  }
  // Strings longer than the widening's buffer, every width mixed in.
  for (const size_t length : {4090u, 4096u, 9000u}) {
    for (const bool narrow : {true, false}) {
      std::u16string in;
      std::string want;
      for (size_t i = 0; i < length; ++i) {
        const size_t kind = i * 7 % 11;
        if (kind == 0) {
          in += u"\u00e9", want += "é";
        } else if (kind == 1 && !narrow) {
          in += u"\u0417", want += "З";
        } else if (kind == 2 && !narrow) {
          in += u"\U0001F680", want += "\xF0\x9F\x9A\x80";
        } else {
          in += static_cast<char16_t>('a' + i % 26), want += static_cast<char>('a' + i % 26);
        }
      }
      std::string text;
      append_stored_value(text, stored(v8_string(in)));
      EXPECT_EQ(text, want + "\n") << "length " << length << (narrow ? ", Latin-1" : ", UTF-16");
    }
  }
  std::string text;
  append_stored_value(text, object_value("x", json{{"a", "é"}}));
  EXPECT_EQ(text, "{\"id\":\"x\",\"data\":\"{\\\"a\\\":\\\"é\\\"}\",\"n\":7}\n{\"a\":\"é\"}\n");
}

}  // namespace
}  // namespace tavelin::postman
