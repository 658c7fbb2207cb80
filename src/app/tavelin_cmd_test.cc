// tavelin-cmd as a process: what it refuses before it touches the data
// directory, the argument limits it shares with the window, and the ways
// its arguments can be given.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/temp_dir.h"

namespace tavelin {
namespace {

namespace fs = std::filesystem;

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char ch : s) {
    if (ch == '\'') {
      out.append("'\\''");
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('\'');
  return out;
}

struct ToolRun {
  int code = -1;
  std::string out;  // standard output and error together
};

// Runs tavelin-cmd with `words` after the data directory (each quoted),
// and `tail` unquoted (a redirection, for example).
ToolRun run_tool(const std::string& dir, const std::vector<std::string>& words, const std::string& tail = "") {
  std::string line = std::string(TAVELIN_BINARY_DIR) + "/tavelin-cmd --data-dir " + quote(dir);
  for (const auto& w : words) line.append(" ").append(quote(w));
  line.append(" ").append(tail).append(" 2>&1");
  ToolRun r;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
  const int status = ::pclose(pipe);
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(ToolProcess, RefusalsLeaveNoDataDirectory) {
  testing::TempDir tmp;
  const std::string data = tmp.file("data");
  std::string deep = std::string(1001, '[') + std::string(1001, ']');
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string out;  // the whole output, or its start when it ends in "*"
  } cases[] = {
      {{"no_such_command", "{}"}, 1, "Command no_such_command not found"},
      {{"no_such_command", "not json"}, 1, "Command no_such_command not found"},
      {{"list_workspaces", deep}, 1, "the arguments of command list_workspaces are nested deeper than 1000 levels"},
      {{"list_workspaces", "{\"a\":"}, 1, "the arguments of command list_workspaces are not valid JSON: *"},
      {{"list_workspaces", "--args-file", tmp.file("missing.json")}, 1, "cannot read the arguments file *"},
      {{"list_workspaces", "--args-file"}, 2, "usage: *"},
      {{"list_workspaces", "{}", "extra"}, 2, "usage: *"},
  };
  for (const auto& c : cases) {
    const ToolRun r = run_tool(data, c.words);
    std::string label = c.words[0];
    if (c.words.size() > 1) label.append(" ").append(c.words[1].substr(0, 20));
    EXPECT_EQ(r.code, c.code) << label << ": " << r.out.substr(0, 200);
    if (c.out.ends_with("*")) {
      EXPECT_TRUE(r.out.starts_with(c.out.substr(0, c.out.size() - 1))) << label << ": " << r.out.substr(0, 200);
    } else {
      EXPECT_EQ(r.out, c.out) << label;
    }
    EXPECT_FALSE(fs::exists(data)) << label;
  }
}

TEST(ToolProcess, BadArgumentTextIsNotEchoedWhole) {
  testing::TempDir tmp;
  const std::string big = tmp.file("big.json");
  std::string unterminated(1 << 20, 'x');
  unterminated[0] = '"';
  write_file(big, unterminated);
  const ToolRun r = run_tool(tmp.file("data"), {"list_workspaces", "--args-file", big});
  EXPECT_EQ(r.code, 1);
  EXPECT_LT(r.out.size(), 400u) << r.out.substr(0, 400);
}

TEST(ToolProcess, ArgumentsFromAFileOrStandardInput) {
  testing::TempDir tmp;
  const std::string data = tmp.file("data");
  // Larger than one command-line argument may be (128 KiB).
  const std::string long_name(300 * 1024, 'n');
  const std::string args_path = tmp.file("args.json");
  write_file(args_path, std::string("{\"name\":\"").append(long_name).append("\"}"));
  const ToolRun from_file = run_tool(data, {"create_workspace", "--args-file", args_path});
  ASSERT_EQ(from_file.code, 0) << from_file.out.substr(0, 200);
  EXPECT_NE(from_file.out.find(long_name), std::string::npos);

  write_file(args_path, "{\"name\":\"From stdin\"}");
  const ToolRun from_stdin = run_tool(data, {"create_workspace", "--args-file", "-"}, std::string("< ").append(quote(args_path)));
  ASSERT_EQ(from_stdin.code, 0) << from_stdin.out;
  EXPECT_NE(from_stdin.out.find("\"name\":\"From stdin\""), std::string::npos) << from_stdin.out;

  const ToolRun listed = run_tool(data, {"list_workspaces"});
  ASSERT_EQ(listed.code, 0) << listed.out.substr(0, 200);
  EXPECT_NE(listed.out.find("From stdin"), std::string::npos);
  EXPECT_NE(listed.out.find("My Workspace"), std::string::npos);
}

// --serve: one store for many commands; every line answered with its id,
// failures as text.
TEST(ToolProcess, ServeAnswersEachLineWithItsId) {
  testing::TempDir tmp;
  const std::string data = tmp.file("data");
  write_file(tmp.file("lines"),
             "1\tstage_pulled_part\t{\"pullId\":\"p\",\"part\":\"{\\\"operations\\\":[]}\"}\n"
             "2\tno_such_command\t{}\n"
             "3\tlist_workspaces\t{\"a\":\n"
             "no tabs here\n");
  const ToolRun first = run_tool(data, {"--serve"}, "< " + quote(tmp.file("lines")));
  EXPECT_EQ(first.code, 0) << first.out;
  EXPECT_NE(first.out.find(R"({"id":"1","ok":true,"value":null})"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find(R"({"id":"2","ok":false,"error":"Command no_such_command not found"})"), std::string::npos);
  EXPECT_NE(first.out.find(R"({"id":"3","ok":false,"error":"the arguments of command list_workspaces are not valid JSON)"),
            std::string::npos);
  EXPECT_NE(first.out.find(R"({"id":"no tabs here","ok":false,"error":"expected ID, COMMAND and JSON-ARGS)"),
            std::string::npos);
}

}  // namespace
}  // namespace tavelin
