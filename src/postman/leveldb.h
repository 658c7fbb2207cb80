// Reading the entries out of the files of a LevelDB folder, as the store
// writes them, without a database library.
//
// A log file is a run of 32 KiB blocks holding records of at most one
// block each; a write batch longer than what is left of a block is split
// into a first, middle and last part, which are joined again here. Each
// batch starts with the sequence number of its first entry and holds puts
// and deletions, numbered one after another. A table file ends in a footer
// naming its index block; the index names the data blocks, each stored
// plain or snappy-compressed and followed by a type byte and a checksum;
// their entries share key prefixes, and each key ends in eight bytes of
// sequence number and kind. The manifest (named by CURRENT) is a log whose
// records each change the set of live table files and the log number.
//
// Every entry is handed out with its sequence number, deletions included:
// which one is current for a key is the caller's to work out (the highest
// number wins). Records and blocks whose checksum does not match, or that
// cannot be read, are passed over and counted.
//
// Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string_view>

namespace tavelin::postman::leveldb {

struct Entry {
  std::string_view key;    // the user's key, without sequence and kind
  uint64_t sequence = 0;
  bool deleted = false;
  std::string_view value;  // empty for a deletion; valid during the call only
};
using OnEntry = std::function<void(const Entry& entry)>;

// Hands out the entries of the log `file`, adding to `*damaged` (when
// given) one for each record passed over. Returns false when no record of
// the file is whole and valid (the bytes are not a log).
bool read_log(std::string_view file, const OnEntry& on_entry, uint64_t* damaged = nullptr);

// Hands out the entries of the table `file`, adding to `*damaged` one for
// each data block passed over. Returns false when the file has no valid
// footer or index (the bytes are not a table).
bool read_table(std::string_view file, const OnEntry& on_entry, uint64_t* damaged = nullptr);

// What the manifest says is live: the table files by number, and the logs
// from `log_number` on (and `prev_log_number`, when not 0).
struct Version {
  std::set<uint64_t> tables;
  uint64_t log_number = 0;
  uint64_t prev_log_number = 0;
};

// Replays the manifest `file`; false when it holds no valid record, or one
// that cannot be read whole (then which files are live is not known).
bool read_manifest(std::string_view file, Version& out);

// Reads a varint of at most `max_bytes` bytes from the front of `in`,
// moving past it; false, with `in` as it was, when none ends within them.
bool varint(std::string_view& in, uint64_t& out, int max_bytes = 10);

// The masked CRC-32C the store keeps beside records and blocks.
uint32_t masked_crc32c(std::string_view bytes);

inline constexpr size_t kLogBlockSize = 32768;
inline constexpr uint64_t kTableMagic = 0xdb4775248b80fb57ull;

}  // namespace tavelin::postman::leveldb
