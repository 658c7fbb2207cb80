// A carved candidate read as one strict JSON object and written out as the
// program's JSON values write it (json_text.h): compact, members sorted by
// key in byte order, a key given twice holding the value given last, every
// number in the form the library writes it. The same text as
// write_json(parse_json(candidate)), byte for byte, without building a tree
// of nodes that each take an allocation: the candidate is read into a flat
// list of its values and written from there.
//
// Reading is as strict as parse_json: whitespace only between tokens, no
// control character or invalid UTF-8 in a string, escapes that pair their
// surrogates, numbers in JSON's grammar that fit a double, at most
// kMaxJsonDepth levels of nesting.
//
// Not thread-safe; one ObjectText per thread. Its buffers are reused from
// one candidate to the next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "postman/json_text.h"

namespace tavelin::postman {

class ObjectText {
 public:
  // Reads `text`; true when it is one strict JSON object (of less than
  // 4 GiB). The text must outlive the calls below.
  bool read(std::string_view text);

  // After a successful read: whether the object has member `key`, and
  // whether its value (the last one given) is an array.
  bool has(std::string_view key) const;
  bool has_array(std::string_view key) const;

  // After a successful read: appends the object's text to `out`.
  void write(std::string& out);

 private:
  static constexpr size_t kMaxDepth = static_cast<size_t>(kMaxJsonDepth);
  enum Kind : uint8_t { kNull, kTrue, kFalse, kNumber, kString, kArray, kObject };
  struct Value {
    Kind kind;
    bool escaped;    // a string with escapes: its text is in decoded_
    uint32_t end;    // a container's: index of the first value after it
    uint32_t count;  // a container's: number of elements or members
    uint32_t at, size;  // a string's or number's text: in the candidate, or
                        // in decoded_ (escaped strings) or numbers_ (numbers
                        // the library writes in another form)
    bool own_number;
  };
  struct Member {
    std::string_view key;  // decoded
    uint32_t value;        // its key is the value before it
  };

  bool value(int depth);
  bool string(Value& v);
  bool number(Value& v);
  void skip_space();
  std::string_view text_of(const Value& v) const;
  // Each writes at `out` and answers the end of what it wrote.
  char* write_value(uint32_t index, char* out, size_t depth);
  char* write_members(const std::vector<Member>& members, char* out, size_t depth);
  static char* write_string(std::string_view text, bool escaped, char* out);
  // The members of the object at `index`, sorted, each key once.
  void sorted_members(uint32_t index, std::vector<Member>& members) const;

  std::string_view in_;
  size_t pos_ = 0;
  std::vector<Value> values_;
  std::string decoded_;
  std::string numbers_;
  std::vector<Member> top_;
  std::vector<std::vector<Member>> scratch_ = std::vector<std::vector<Member>>(kMaxDepth + 2);  // one per depth while writing
  std::string written_;  // room the text is written into, never shrunk, so cleared once as it grows
};

}  // namespace tavelin::postman
