// The interface mirrors the back-end's records, argument records and
// command names in TypeScript (ui/shell/data). These cases read those
// files and compare them with the column tables and the command table, so
// a column or command added on one side only fails here.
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

// The members of every `export interface Name { ... }` of `source`, each
// written as its key plus "?" when optional, in order. Only the members of
// the interface itself count, not those of nested object types.
std::map<std::string, std::vector<std::string>> interfaces(const std::string& source) {
  const std::string text = without_comments(source);
  std::map<std::string, std::vector<std::string>> out;
  const std::string marker = "export interface ";
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    size_t i = at + marker.size();
    const size_t name_start = i;
    while (i < text.size() && is_word(text[i])) ++i;
    const std::string name = text.substr(name_start, i - name_start);
    i = text.find('{', i);
    if (i == std::string::npos) break;
    std::vector<std::string>& keys = out[name];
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
      if (j < text.size() && text[j] == ':') keys.push_back(key);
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

TEST(InterfaceMirror, RecordTypesHaveTheRecordsKeys) {
  const auto types = interfaces(read_source("ui/shell/data/types.ts"));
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
    for (const tables::Column& col : c.table.record_columns()) want.emplace_back(col.json);
    auto it = types.find(c.type);
    ASSERT_NE(it, types.end()) << "types.ts has no interface " << c.type;
    EXPECT_EQ(joined(it->second), joined(want)) << c.type;
  }
}

TEST(InterfaceMirror, ArgumentTypesHaveTheFieldsAndTheirPresence) {
  const auto types = interfaces(read_source("ui/shell/data/types.ts"));
  struct Case {
    const char* type;
    std::span<const args::FieldSpec> fields;
  } cases[] = {
      {"AddHistoryData", commands::AddHistoryData::kFields},
      {"UpdateRequestData", commands::UpdateRequestData::kFields},
      {"UpdateCollectionData", commands::UpdateCollectionData::kFields},
      {"CreateErrorTemplateData", commands::CreateErrorTemplateData::kFields},
      {"UpdateErrorTemplateData", commands::UpdateErrorTemplateData::kFields},
      {"CreateResponseSchemaData", commands::CreateResponseSchemaData::kFields},
      {"UpdateResponseSchemaData", commands::UpdateResponseSchemaData::kFields},
      {"ReorderItem", commands::ReorderItem::kFields},
  };
  for (const auto& c : cases) {
    std::vector<std::string> want;
    for (const args::FieldSpec& f : c.fields) {
      want.push_back(std::string(f.key) + (f.presence == args::Presence::kRequired ? "" : "?"));
    }
    auto it = types.find(c.type);
    ASSERT_NE(it, types.end()) << "types.ts has no interface " << c.type;
    EXPECT_EQ(joined(it->second), joined(want)) << c.type;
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
