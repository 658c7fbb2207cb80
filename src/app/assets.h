// The embedded interface: the asset table made from the interface build.
//
// The table maps absolute paths ("/index.html", "/assets/...") to Brotli
// streams; files are decompressed on every lookup and no copy is kept. The
// table, the script hashes and the icon are generated at build time
// (asset_table.cc) and read-only: safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavelin::assets {

struct StoredFile {
  const char* path;
  const unsigned char* data;  // Brotli stream
  size_t size;
};

struct Icon {
  int width, height;
  const unsigned char* rgba;  // width * height * 4 bytes, rows top to bottom
};

// Generated.
std::span<const StoredFile> stored_files();
// The scripts the shell injects into the page, keyed by file name
// ("page-transport.js", "relay.js"); never served.
std::span<const StoredFile> injected_files();
std::span<const char* const> script_hashes();  // "'sha256-...'" of every script file
Icon window_icon();

// The decompressed bytes of `path`, or nullopt when the path is not in the
// table or its stream does not decompress.
std::optional<std::string> lookup(std::string_view path);

// The decompressed text of the injected script `name`, or nullopt.
std::optional<std::string> injected_script(std::string_view name);

// Decompresses one Brotli stream; nullopt when it is not a valid one.
std::optional<std::string> decompress(const unsigned char* data, size_t size);

// Hash sources for the policy of one page: the script hashes, followed by
// the page's own inline hashes (the entry page has none).
std::span<const char* const> page_hashes(std::string_view page_path);

}  // namespace tavelin::assets
