// The interface mirrors the back-end's records, argument records and
// command names in TypeScript (ui/shell/data). These cases read those
// files and compare them with the column tables and the command table (keys,
// their presence and their value types, and new records' defaults), so a
// column or command added or changed on one side only fails here. The
// records and their defaults are written from the tables by
// ui/scripts/record-types.mjs; these cases also catch a records.ts left
// unwritten after a change to the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "app/router.h"
#include "db/record_tables.h"
#include "store/arg_records.h"

namespace tavelin {
namespace {

namespace tables = db::tables;

std::string read_source(const std::string& relative) {
  std::ifstream in(std::string(TAVELIN_SOURCE_DIR) + "/" + relative);
  EXPECT_TRUE(in) << "cannot read " << relative;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// `text` with its // and /* */ comments blanked out (string literals in
// these files hold no comment markers).
std::string without_comments(const std::string& text) {
  std::string out = text;
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] == '/' && out[i + 1] == '/') {
      while (i < out.size() && out[i] != '\n') out[i++] = ' ';
    } else if (out[i] == '/' && out[i + 1] == '*') {
      while (i + 1 < out.size() && !(out[i] == '*' && out[i + 1] == '/')) {
        if (out[i] != '\n') out[i] = ' ';
        ++i;
      }
      if (i + 1 < out.size()) out[i] = out[i + 1] = ' ';
    }
  }
  return out;
}

bool is_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

struct Member {
  std::string key;   // plus "?" when optional
  std::string type;  // the declared type without spaces: "string|null"
};

// The members of every `export interface Name { ... }` of `source`, in
// order. Only the members of the interface itself count, not those of
// nested object types.
std::map<std::string, std::vector<Member>> interfaces(const std::string& source) {
  const std::string text = without_comments(source);
  std::map<std::string, std::vector<Member>> out;
  const std::string marker = "export interface ";
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    size_t i = at + marker.size();
    const size_t name_start = i;
    while (i < text.size() && is_word(text[i])) ++i;
    const std::string name = text.substr(name_start, i - name_start);
    i = text.find('{', i);
    if (i == std::string::npos) break;
    std::vector<Member>& members = out[name];
    int depth = 0;
    bool line_start = true;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '{' || c == '(' || c == '[') ++depth;
      if (c == '}' || c == ')' || c == ']') {
        if (--depth == 0) break;
      }
      if (c == '\n' || c == ';') {
        line_start = true;
        continue;
      }
      if (depth != 1 || !line_start || std::isspace(static_cast<unsigned char>(c))) continue;
      line_start = false;
      size_t j = i;
      while (j < text.size() && is_word(text[j])) ++j;
      if (j == i) continue;
      std::string key = text.substr(i, j - i);
      if (j < text.size() && text[j] == '?') key += '?', ++j;
      if (j < text.size() && text[j] == ':') {
        // The type runs to the end of the line (members are one a line).
        std::string type;
        size_t k = j + 1;
        for (; k < text.size() && text[k] != '\n' && text[k] != ';'; ++k) {
          if (!std::isspace(static_cast<unsigned char>(text[k]))) type += text[k];
        }
        members.push_back({key, type});
      }
      i = j - 1;
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

std::string keys_of(const std::vector<Member>& members) {
  std::vector<std::string> keys;
  for (const Member& m : members) keys.push_back(m.key);
  return joined(keys);
}

std::string typed(const std::vector<Member>& members) {
  std::vector<std::string> out;
  for (const Member& m : members) out.push_back(m.key + ":" + m.type);
  return joined(out);
}

// The TypeScript type of a record column's value.
std::string ts_type(tables::ColumnType type) {
  switch (type) {
    case tables::ColumnType::kText: return "string";
    case tables::ColumnType::kTextOrNull: return "string|null";
    case tables::ColumnType::kInteger: return "number";
    case tables::ColumnType::kIntegerOrNull: return "number|null";
    case tables::ColumnType::kFlag: return "boolean";
  }
  return "?";
}

std::string ts_type(args::FieldKind kind) {
  switch (kind) {
    case args::FieldKind::kString: return "string";
    case args::FieldKind::kI64:
    case args::FieldKind::kU64: return "number";
    case args::FieldKind::kBool: return "boolean";
    case args::FieldKind::kStringMap: return "Record<string,string>";
    case args::FieldKind::kAny: return "unknown";
  }
  return "?";
}

TEST(InterfaceMirror, RecordTypesHaveTheRecordsKeys) {
  const auto types = interfaces(read_source("ui/shell/data/records.ts"));
  struct Case {
    const char* type;
    const tables::Table& table;
  } cases[] = {
      {"Workspace", tables::kWorkspaces},       {"Collection", tables::kCollections},
      {"SavedRequest", tables::kRequests},      {"Environment", tables::kEnvironments},
      {"HistoryEntry", tables::kHistory},       {"ErrorTemplate", tables::kErrorTemplates},
      {"ResponseSchema", tables::kResponseSchemas},
  };
  for (const auto& c : cases) {
    std::vector<std::string> want;
    std::vector<std::string> want_typed;
    for (const tables::Column& col : c.table.record_columns()) {
      want.emplace_back(col.json);
      want_typed.push_back(std::string(col.json) + ":" + ts_type(col.type));
    }
    auto it = types.find(c.type);
    ASSERT_NE(it, types.end()) << "records.ts has no interface " << c.type;
    EXPECT_EQ(keys_of(it->second), joined(want)) << c.type;
    EXPECT_EQ(typed(it->second), joined(want_typed)) << c.type;
  }
}

// The `key: value,` lines of the function `name` of records.ts, up to its
// `...over`.
std::map<std::string, std::string> record_defaults(const std::string& name) {
  const std::string text = without_comments(read_source("ui/shell/data/records.ts"));
  const size_t start = text.find("export function " + name + "(");
  EXPECT_NE(start, std::string::npos) << "records.ts has no " << name;
  std::map<std::string, std::string> given;
  if (start == std::string::npos) return given;
  std::istringstream lines(text.substr(start));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("...over") != std::string::npos) break;
    const size_t key_start = line.find_first_not_of(" \t");
    const size_t colon = line.find(": ");
    if (key_start == std::string::npos || colon == std::string::npos || line.back() != ',') continue;
    given[line.substr(key_start, colon - key_start)] = line.substr(colon + 2, line.size() - colon - 3);
  }
  return given;
}

// A new request on the page starts from the store's column defaults: each
// `key: value,` line of emptyRequestRecord() against the column's default
// as the schema writes it (both quote text in single quotes).
TEST(InterfaceMirror, EmptyRequestRecordHasTheColumnDefaults) {
  const std::map<std::string, std::string> given = record_defaults("emptyRequestRecord");
  for (const tables::Column& col : tables::kRequests.record_columns()) {
    auto it = given.find(std::string(col.json));
    ASSERT_NE(it, given.end()) << "emptyRequestRecord() has no " << col.json;
    if (!col.default_sql.empty()) {
      EXPECT_EQ(it->second, col.default_sql) << col.json;
    } else if (col.type == tables::ColumnType::kTextOrNull) {
      EXPECT_EQ(it->second, "null") << col.json;
    }
  }
  EXPECT_EQ(given.size(), tables::kRequests.record_columns().size());
}

// The page's form of a column's start value: its default, or the empty
// value of its type.
std::string page_default(const tables::Column& col) {
  if (col.type == tables::ColumnType::kFlag) return col.default_sql == "1" ? "true" : "false";
  if (!col.default_sql.empty()) return std::string(col.default_sql);
  switch (col.type) {
    case tables::ColumnType::kText: return "''";
    case tables::ColumnType::kInteger: return "0";
    default: return "null";
  }
}

TEST(InterfaceMirror, EmptyRecordsHaveTheColumnDefaults) {
  struct Case {
    const char* function;
    const tables::Table& table;
  } cases[] = {
      {"emptyWorkspaceRecord", tables::kWorkspaces},
      {"emptyCollectionRecord", tables::kCollections},
      {"emptyRequestRecord", tables::kRequests},
      {"emptyEnvironmentRecord", tables::kEnvironments},
      {"emptyHistoryRecord", tables::kHistory},
      {"emptyErrorTemplateRecord", tables::kErrorTemplates},
      {"emptyResponseSchemaRecord", tables::kResponseSchemas},
  };
  for (const auto& c : cases) {
    std::vector<std::string> want;
    for (const tables::Column& col : c.table.record_columns()) {
      want.push_back(std::string(col.json) + ":" + page_default(col));
    }
    std::vector<std::string> have;
    for (const auto& [key, value] : record_defaults(c.function)) have.push_back(key + ":" + value);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(joined(have), joined(want)) << c.function;
  }
}

TEST(InterfaceMirror, ArgumentTypesHaveTheFieldsAndTheirPresence) {
  const auto types = interfaces(read_source("ui/shell/data/records.ts"));
  struct Case {
    const char* type;
    std::span<const args::FieldSpec> fields;
  } cases[] = {
      {"AddHistoryData", store::AddHistoryData::kFields},
      {"UpdateRequestData", store::UpdateRequestData::kFields},
      {"UpdateCollectionData", store::UpdateCollectionData::kFields},
      {"CreateErrorTemplateData", store::CreateErrorTemplateData::kFields},
      {"UpdateErrorTemplateData", store::UpdateErrorTemplateData::kFields},
      {"CreateResponseSchemaData", store::CreateResponseSchemaData::kFields},
      {"UpdateResponseSchemaData", store::UpdateResponseSchemaData::kFields},
      {"ReorderItem", store::ReorderItem::kFields},
  };
  for (const auto& c : cases) {
    std::vector<std::string> want;
    std::vector<std::string> want_typed;
    auto it = types.find(c.type);
    ASSERT_NE(it, types.end()) << "records.ts has no interface " << c.type;
    for (size_t i = 0; i < c.fields.size(); ++i) {
      const args::FieldSpec& f = c.fields[i];
      const std::string key = std::string(f.key) + (f.presence == args::Presence::kRequired ? "" : "?");
      want.push_back(key);
      // A field that may be null may say so; the value's own type must match.
      std::string type = ts_type(f.kind);
      if (f.presence == args::Presence::kOptional && i < it->second.size() && it->second[i].type == type + "|null") {
        type += "|null";
      }
      want_typed.push_back(key + ":" + type);
    }
    EXPECT_EQ(keys_of(it->second), joined(want)) << c.type;
    EXPECT_EQ(typed(it->second), joined(want_typed)) << c.type;
  }
}

TEST(InterfaceMirror, CommandNamesAreTheCommandTable) {
  // Every member of the name unions: lines of the form  | 'name'
  std::vector<std::string> ui;
  std::istringstream lines(without_comments(read_source("ui/shell/data/commands.ts")));
  for (std::string line; std::getline(lines, line);) {
    const size_t bar = line.find_first_not_of(" \t");
    if (bar == std::string::npos || line[bar] != '|') continue;
    const size_t open = line.find('\'', bar);
    const size_t close = open == std::string::npos ? open : line.find('\'', open + 1);
    if (close == std::string::npos) continue;
    ui.push_back(line.substr(open + 1, close - open - 1));
  }
  std::vector<std::string> native;
  for (std::string_view name : CommandRouter::names()) native.emplace_back(name);
  std::sort(ui.begin(), ui.end());
  std::sort(native.begin(), native.end());
  EXPECT_EQ(std::adjacent_find(ui.begin(), ui.end()), ui.end()) << "a name is listed twice";
  EXPECT_EQ(joined(ui), joined(native));
}

}  // namespace
}  // namespace tavelin
