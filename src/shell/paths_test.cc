/*
 * Table tests for the path helpers: normalize, join and resolve, the three name extractors with
 * their error texts, basename's suffix stripping, and is_absolute.
 */
#include "shell/paths.h"

#include <gtest/gtest.h>

namespace tavelin::shell::paths {
namespace {

TEST(Paths, Normalize) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},         {"/", "/"},          {"//a//b/", "/a/b"},   {"a/./b", "a/b"},
      {"/a/../..", "/"}, {"../a/..", ".."},   {"a/../../b", "../b"}, {"./", "."},
      {"/a/b/../c", "/a/c"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize(c.in), c.want) << '"' << c.in << '"';
}

TEST(Paths, JoinAndResolve) {
  EXPECT_EQ(join({"/a", "b/../c", "d"}), "/a/c/d");
  // join does not restart at an absolute part, unlike resolve below.
  EXPECT_EQ(join({"a", "", "/b"}), "a/b");
  EXPECT_EQ(join({}), ".");
  EXPECT_EQ(resolve({"a", "b"}, "/home/u"), "/home/u/a/b");
  EXPECT_EQ(resolve({"a", "/etc", "x/.."}, "/home/u"), "/etc");
  EXPECT_EQ(resolve({}, "/home/u"), "/home/u");
}

// Errors are shown as text so that one expected string covers both outcomes.
std::string show(const Result<std::string>& r) { return r.ok() ? r.value() : "error: " + r.error(); }

TEST(Paths, NamesAndExtensions) {
  struct Case {
    const char* path;
    const char* base;
    const char* dir;
    const char* ext;
  } cases[] = {
      {"/a/b.txt", "b.txt", "/a", "txt"},
      {"b.tar.gz", "b.tar.gz", ".", "gz"},
      {"/a/b/", "b", "/a", "error: path `/a/b/` has no extension"},
      {"/a", "a", "/", "error: path `/a` has no extension"},
      {"/", "error: path `/` has no file name", "error: path `/` has no parent directory",
       "error: path `/` has no extension"},
      {"", "error: path `` has no file name", "error: path `` has no parent directory",
       "error: path `` has no extension"},
      {".profile", ".profile", ".", "error: path `.profile` has no extension"},
      {"a/..", "error: path `a/..` has no file name", "a", "error: path `a/..` has no extension"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(basename(c.path, std::nullopt)), c.base) << '"' << c.path << '"';
    EXPECT_EQ(show(dirname(c.path)), c.dir) << '"' << c.path << '"';
    EXPECT_EQ(show(extname(c.path)), c.ext) << '"' << c.path << '"';
  }
}

TEST(Paths, BasenameDropsAGivenExtension) {
  EXPECT_EQ(show(basename("/a/b.txt", "txt")), "b");
  EXPECT_EQ(show(basename("/a/b.txt", ".txt")), "b");
  EXPECT_EQ(show(basename("/a/b.txt", "md")), "b.txt");
  EXPECT_EQ(show(basename("/a/.txt", "txt")), ".txt");  // nothing would be left
}

TEST(Paths, IsAbsolute) {
  EXPECT_TRUE(is_absolute("/x"));
  EXPECT_FALSE(is_absolute("x"));
  EXPECT_FALSE(is_absolute(""));
}

}  // namespace
}  // namespace tavelin::shell::paths
