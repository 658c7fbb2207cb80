// The flat object writer of carved candidates against the JSON library's
// tree: both must agree on whether the bytes are one JSON object and, when
// they are, on every byte written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_reader.h"
#include "postman/json_text.h"
#include "postman/object_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static tavelin::postman::ObjectText flat;
  const bool read = flat.read(text);
  auto tree = tavelin::json_reader::parse(text, tavelin::postman::kMaxJsonDepth);
  const bool object = tree.ok() && tree.value().is_object();
  if (read != object) std::abort();
  if (!read) return 0;
  std::string out;
  flat.write(out);
  auto written = tavelin::postman::write_json(tree.value());
  if (!written.ok() || written.value() != out) std::abort();
  for (const char* key : {"request", "name", "url", "method", "item", "info", "values"}) {
    const bool has = tree.value().contains(key);
    if (flat.has(key) != has) std::abort();
    if (flat.has_array(key) != (has && tree.value()[key].is_array())) std::abort();
  }
  return 0;
}
