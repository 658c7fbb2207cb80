// The browser engine's IndexedDB layout on top of a LevelDB store, as far
// as finding the records needs it.
//
// Every key starts with a prefix: one byte holding the byte widths of a
// database id, an object store id and an index id, then the three ids
// (little-endian). Database 0 is the engine's global metadata (its
// transaction undo entries among them); object store 0 a database's own
// metadata. Under an object store, index 1 holds the records, 2 their
// version entries, 3 the lists of blob files a record uses, and from 30 on
// the entries of the store's indexes. The rest of a key is the record's own
// key, encoded.
//
// A record's value is a version number (varint), then the serialized value.
// A large value may be wrapped: FF 11 02 and a snappy stream of the
// serialized value, or FF 11 01, the value's size and the index of the blob
// file (in the record's blob list) that holds it.
//
// Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavelin::postman::idb {

enum class KeyKind { kOther, kRecord, kBlobList };

struct KeyParts {
  KeyKind kind = KeyKind::kOther;
  uint64_t database = 0, object_store = 0;
  std::string_view rest;  // the record's own key, encoded
};

// What `key` names.
KeyParts parse_key(std::string_view key);

// The same record's identity for its record and its blob-list entry: the
// database, the object store and the record's key.
std::string record_identity(const KeyParts& k);

enum class Wrap { kPlain, kCompressed, kBlob, kDamaged };

struct Unwrapped {
  Wrap wrap = Wrap::kDamaged;
  std::string_view serialized;  // kPlain
  std::string_view compressed;  // kCompressed: the snappy stream
  uint64_t blob_index = 0;      // kBlob
};

// A record's value without its version number, as stored.
Unwrapped unwrap(std::string_view value);

// Uncompresses `compressed` into `out`; false when it is not a whole stream.
bool uncompress(std::string_view compressed, std::string& out);

// The blob numbers of a blob list, in its order; an entry that cannot be
// read ends the list.
std::vector<uint64_t> blob_numbers(std::string_view list);

// The path of blob `number` of `database` below the blob folder.
std::string blob_path(const std::string& blob_folder, uint64_t database, uint64_t number);

}  // namespace tavelin::postman::idb
