// Recovery of collections, folders, requests and environments from the
// local data of the Postman desktop application, without its help and
// without a database library.
//
// The application keeps its data in an IndexedDB store (a LevelDB folder)
// of one of its partitions under ~/.config/Postman/Partitions. The store's
// table (".ldb") and log (".log") files are read the way the store writes
// them (leveldb.h: log records joined across blocks, table blocks
// uncompressed) and their values decoded to text (stored_value.h: strings
// in their Latin-1, UTF-16 and UTF-8 forms); a file that is neither is read
// as it stands. Every balanced JSON object is carved out of that text (see
// carve.h), and the objects that parse are sorted into four lists by the
// members they carry.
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

// The carve-and-sort step on an already gathered text: the same JSON text,
// with `stats.totalBytesScanned` the length of `text`. The text is carved
// in `stretches` stretches side by side (0: as many as its size is worth);
// the answer is the same whatever their number.
std::string classify_carved(std::string_view text, size_t stretches = 0);

}  // namespace tavelin::postman
