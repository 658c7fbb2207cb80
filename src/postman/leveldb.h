// Reading the values out of the files of a LevelDB folder, as the store
// writes them, without a database library.
//
// A log file is a run of 32 KiB blocks holding records of at most one
// block each; a write batch longer than what is left of a block is split
// into a first, middle and last part, which are joined again here. Each
// batch holds puts and deletions; the values of its puts are handed out.
// A table file ends in a footer naming its index block; the index names
// the data blocks, each stored plain or snappy-compressed and followed by a
// type byte and a checksum; their entries share key prefixes. Every value
// of every entry is handed out.
//
// Records and blocks whose checksum does not match are passed over. Which
// value is the newest for a key is not worked out: every value found is
// handed out, in file order, deletions and older versions included.
//
// Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace tavelin::postman::leveldb {

using OnValue = std::function<void(std::string_view value)>;

// Hands out the values of the puts in the log `file`. Returns false when
// no record of the file is whole and valid (the bytes are not a log).
bool read_log(std::string_view file, const OnValue& on_value);

// Hands out the values of the table `file`. Returns false when the file
// has no valid footer or index (the bytes are not a table).
bool read_table(std::string_view file, const OnValue& on_value);

// The masked CRC-32C the store keeps beside records and blocks.
uint32_t masked_crc32c(std::string_view bytes);

inline constexpr size_t kLogBlockSize = 32768;
inline constexpr uint64_t kTableMagic = 0xdb4775248b80fb57ull;

}  // namespace tavelin::postman::leveldb
