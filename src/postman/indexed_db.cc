// Key prefixes, wrapped values and blob lists of the engine's IndexedDB.
#include "postman/indexed_db.h"

#include <snappy.h>

#include <cstdio>

#include "postman/leveldb.h"

namespace tavelin::postman::idb {
namespace {

constexpr uint64_t kRecordIndex = 1;
constexpr uint64_t kBlobListIndex = 3;

using leveldb::varint;

uint64_t little_endian(std::string_view bytes) {
  uint64_t v = 0;
  for (size_t i = bytes.size(); i-- > 0;) v = v << 8 | static_cast<unsigned char>(bytes[i]);
  return v;
}

}  // namespace

// The top three bits, the next three and the low two each give a width less one: a first byte of
// 0x00 means one byte each, so "\x00\x01\x01\x01" is database 1, store 1, index 1, a record.
KeyParts parse_key(std::string_view key) {
  KeyParts k;
  if (key.empty()) return k;
  const auto first = static_cast<unsigned char>(key[0]);
  const size_t database_bytes = (first >> 5) + 1;
  const size_t store_bytes = ((first >> 2) & 7) + 1;
  const size_t index_bytes = (first & 3) + 1;
  // A key too short for its own prefix comes back as kOther with both ids 0.
  if (key.size() < 1 + database_bytes + store_bytes + index_bytes) return k;
  k.database = little_endian(key.substr(1, database_bytes));
  k.object_store = little_endian(key.substr(1 + database_bytes, store_bytes));
  const uint64_t index = little_endian(key.substr(1 + database_bytes + store_bytes, index_bytes));
  k.rest = key.substr(1 + database_bytes + store_bytes + index_bytes);
  if (k.database == 0 || k.object_store == 0) return k;  // metadata, undo entries
  // Any other index, version entries and store indexes among them, stays kOther.
  if (index == kRecordIndex) k.kind = KeyKind::kRecord;
  if (index == kBlobListIndex) k.kind = KeyKind::kBlobList;
  return k;
}

// Leaves out the index id, so a record and its blob-list entry give the same string, such as
// "1:1:" followed by the key's raw bytes.
std::string record_identity(const KeyParts& k) {
  std::string id = std::to_string(k.database);
  id += ':';
  id += std::to_string(k.object_store);
  id += ':';
  id += k.rest;
  return id;
}

Unwrapped unwrap(std::string_view value) {
  Unwrapped u;
  uint64_t version;
  // Moves `value` past the version number; without one the result stays kDamaged.
  if (!varint(value, version)) return u;
  if (value.size() >= 3 && value[0] == '\xFF' && value[1] == '\x11') {
    if (value[2] == '\x02') {
      u.wrap = Wrap::kCompressed;
      u.compressed = value.substr(3);
      return u;
    }
    if (value[2] == '\x01') {
      std::string_view rest = value.substr(3);
      uint64_t size;
      // The size is read only to reach the blob index; a missing field leaves the result kDamaged.
      if (!varint(rest, size) || !varint(rest, u.blob_index)) return u;
      u.wrap = Wrap::kBlob;
      return u;
    }
    // FF 11 followed by any other byte is kDamaged.
    return u;
  }
  u.wrap = Wrap::kPlain;
  u.serialized = value;
  return u;
}

bool uncompress(std::string_view compressed, std::string& out) {
  size_t length = 0;
  if (!snappy::GetUncompressedLength(compressed.data(), compressed.size(), &length)) return false;
  out.resize(length);
  return snappy::RawUncompress(compressed.data(), compressed.size(), out.data());
}

std::vector<uint64_t> blob_numbers(std::string_view list) {
  // Each entry: whether it is a file (one byte), its number, its type (a
  // length in UTF-16 units and the units), its size; a file adds a name
  // and a time, which values moved out of a record never are.
  std::vector<uint64_t> numbers;
  while (!list.empty()) {
    const bool is_file = list[0] != 0;
    list.remove_prefix(1);
    uint64_t number, type_units, size;
    // The type's length is checked against half of what is left, so skipping its two-byte units
    // stays in bounds.
    if (!varint(list, number) || !varint(list, type_units) || type_units > list.size() / 2) break;
    list.remove_prefix(type_units * 2);
    if (!varint(list, size)) break;
    numbers.push_back(number);
    // A file entry's name and time are not read, so nothing after it can be reached and the list
    // stops there.
    if (is_file) break;
  }
  return numbers;
}

std::string blob_path(const std::string& blob_folder, uint64_t database, uint64_t number) {
  char tail[64];
  // Database 1 and number 0x1234 give "/1/12/1234": the middle folder is bits 8 to 15 of the
  // number as two hex digits.
  std::snprintf(tail, sizeof tail, "/%llx/%02llx/%llx", static_cast<unsigned long long>(database),
                static_cast<unsigned long long>((number >> 8) & 0xff), static_cast<unsigned long long>(number));
  return blob_folder + tail;
}

}  // namespace tavelin::postman::idb
