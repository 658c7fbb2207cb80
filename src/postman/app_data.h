// Recovery of collections, folders, requests and environments from the
// local data of the Postman desktop application, without its help and
// without a database library.
//
// The application keeps its data in an IndexedDB store (a LevelDB folder)
// of one of its partitions under ~/.config/Postman/Partitions. The store's
// live files are read the way the store writes them (leveldb.h): the
// tables the manifest names and the logs not yet written out to tables.
// Only the current version of each record counts (the highest sequence
// number for its key, which may be a deletion), and only the records of
// object stores (indexed_db.h): the engine's undo entries, metadata and
// index entries are not records. Each record's value is unwrapped
// (uncompressed, or read from its blob file) and decoded to text
// (stored_value.h); the balanced JSON objects of that text are carved out
// whole, whatever their length (see carve.h), and the objects that parse
// are sorted into four lists by the members they carry. A record that
// cannot be read is counted in `stats.damagedRecordsSkipped`.
//
// Reads only; keeps nothing. Safe from any thread.
#pragma once

#include <string>

#include "base/result.h"

namespace tavelin::postman {

// The partitions folder below the home directory.
inline constexpr const char* kPartitionsFolder = ".config/Postman/Partitions";
// The store folder inside one partition.
inline constexpr const char* kStoreFolder = "IndexedDB/https_desktop.postman.com_0.indexeddb.leveldb";

// The JSON text {collections, environments, folders, requests, stats} for
// the home directory `home` (HOME's value; nullptr when unset). Errors:
// "Cannot resolve HOME", "Postman not found. No data at
// ~/.config/Postman/Partitions/", "No Postman IndexedDB found in any
// partition", "Postman database is empty".
Result<std::string> extract_app_data(const char* home);

// The same for the store folder `store` itself (no partitions): the JSON
// text, or "Postman database is empty" when no live table or log holds a
// byte.
Result<std::string> extract_store(const std::string& store);

// The carve-and-sort step on an already gathered text: the same JSON text,
// with `stats.totalBytesScanned` the length of `text`. The text is carved
// in `stretches` stretches side by side (0: as many as its size is worth);
// the answer is the same whatever their number.
std::string classify_carved(std::string_view text, size_t stretches = 0);

}  // namespace tavelin::postman
