// The export-file scan and the reading it allows, in a temporary home.
#include "postman/export_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace tavelin::postman {
namespace {

namespace fs = std::filesystem;

// A fresh directory under the system temp folder that stands in as the home for export_folders,
// removed with everything in it when the object goes away.
class TempHome {
 public:
  TempHome() {
    std::string pattern = (fs::temp_directory_path() / "tavelin-scan-XXXXXX").string();
    // mkdtemp fills in the six X's in pattern's own buffer and returns that buffer, so root_ holds
    // the created path.
    root_ = mkdtemp(pattern.data());
  }
  ~TempHome() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const std::string& path() const { return root_; }
  // Writes `relative` with `bytes` and the modification time `seconds`.
  std::string write(const std::string& relative, const std::string& bytes = "{}", int64_t seconds = 1700000000) const {
    const fs::path file = fs::path(root_) / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    // Both the access and modification times are set to `seconds`; a negative value such as -5
    // gives a time before 1970, which the scan reports as 0.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, file.c_str(), times, 0);
    return file.string();
  }
  // With no config home, user-dirs.dirs is looked for under root_/.config, which these tests never
  // write, so the folders are root_'s Downloads, Desktop and Documents.
  std::vector<std::string> folders() const { return export_folders(root_, nullptr); }

 private:
  std::string root_;
};

// `path` is refused with "Failed to read {path}: ..." naming `reason`.
void expect_refused(const std::string& path, const std::string& reason, const std::vector<std::string>& folders) {
  auto r = read_export_file(path, folders);
  ASSERT_FALSE(r.ok()) << path;
  // Only the prefix and a substring are checked, so a reason such as "No such file or directory"
  // from strerror matches wherever it falls after the colon.
  EXPECT_TRUE(r.error().starts_with("Failed to read " + path + ": ")) << r.error();
  EXPECT_NE(r.error().find(reason), std::string::npos) << r.error();
}

std::vector<std::string> names(const std::vector<ExportFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.file_name);
  return out;
}

TEST(ExportFiles, SuffixesDecideTheTypeInAnyLetterCase) {
  // ".postman_export.json" alone is a match because the whole name ends with the suffix;
  // "postman_collection.json" lacks the leading dot and so is not one.
  const std::pair<const char*, const char*> cases[] = {
      {"Report.POSTMAN_COLLECTION.JSON", "collection"},
      {"dev.postman_environment.json", "environment"},
      {".postman_export.json", "export"},
      {"x.postman_collection.json.bak", nullptr},
      {"x.json", nullptr},
      {"postman_collection.json", nullptr},
  };
  for (const auto& [name, type] : cases) {
    const auto got = export_file_type(name);
    EXPECT_EQ(got.has_value(), type != nullptr) << name;
    if (type && got) {
      EXPECT_EQ(*got, type) << name;
    }
  }
}

TEST(ExportFiles, WalksTwoLevelsAndListsNewestFirst) {
  TempHome home;
  home.write("Downloads/Report.POSTMAN_COLLECTION.JSON", "{}", 1700000300);
  home.write("Desktop/a/b/a.postman_environment.json", "{}", 1700000200);
  // The walk descends Desktop (0), a (1), b (2) and stops there, so this file at c is not found
  // while a.postman_environment.json in b is.
  home.write("Desktop/a/b/c/deep.postman_environment.json", "{}", 1700000900);
  home.write("Documents/x.postman_collection.json.bak", "{}", 1700000900);
  // Equal times keep the walk's order: Downloads before Desktop.
  home.write("Downloads/same.postman_export.json", "{}", 1700000100);
  home.write("Desktop/same.postman_export.json", "{}", 1700000100);
  // No hidden-name rule applies: .hidden is walked like any other folder.
  home.write("Documents/.hidden/old.postman_collection.json", "{}", -5);
  const auto files = scan_export_files(home.folders());
  // Order by time, newest first: 1700000300, 1700000200, the two at 1700000100 in folder order,
  // then the pre-1970 file at 0.
  ASSERT_EQ(names(files), (std::vector<std::string>{"Report.POSTMAN_COLLECTION.JSON", "a.postman_environment.json",
                                                    "same.postman_export.json", "same.postman_export.json",
                                                    "old.postman_collection.json"}));
  EXPECT_EQ(files[0].path, home.path() + "/Downloads/Report.POSTMAN_COLLECTION.JSON");
  EXPECT_EQ(files[0].file_type, "collection");
  EXPECT_EQ(files[0].size_bytes, 2u);
  // 1700000300 seconds times 1000.
  EXPECT_EQ(files[0].modified_at, 1700000300000);
  EXPECT_EQ(files[2].path, home.path() + "/Downloads/same.postman_export.json");
  EXPECT_EQ(files[4].modified_at, 0) << "a time before 1970";
  const auto json = nlohmann::json::parse(write_export_files(files));
  // nlohmann's default object sorts its keys, so this dump is alphabetical; the next check looks
  // at the writer's own order, which starts with "path".
  EXPECT_EQ(json[0].dump(), "{\"fileName\":\"Report.POSTMAN_COLLECTION.JSON\",\"fileType\":\"collection\",\"modifiedAt\":"
                            "1700000300000,\"path\":\"" + files[0].path + "\",\"sizeBytes\":2}");
  EXPECT_TRUE(write_export_files(files).starts_with("[{\"path\":"));
}

// Each odd entry is dropped for its own reason: invalid UTF-8 in a file or folder name, a link
// whose stat fails, a pipe that is not a regular file, and a Documents folder that does not exist.
TEST(ExportFiles, OddEntriesAreLeftOut) {
  TempHome home;
  home.write("Downloads/good.postman_collection.json");
  home.write("Downloads/bad-\xff-name.postman_collection.json");
  home.write("Downloads/\xfe-folder/inner.postman_collection.json");
  fs::create_directories(fs::path(home.path()) / "Desktop");
  symlink("/nonexistent/target.postman_collection.json",
          (fs::path(home.path()) / "Desktop/broken.postman_collection.json").c_str());
  mkfifo((fs::path(home.path()) / "Desktop/pipe.postman_collection.json").c_str(), 0600);
  // Documents is missing altogether.
  EXPECT_EQ(names(scan_export_files(home.folders())), std::vector<std::string>{"good.postman_collection.json"});
}

TEST(ExportFiles, UserDirectoriesFileNamesTheFolders) {
  TempHome home;
  const std::string config = home.path() + "/cfg";
  fs::create_directories(config);
  // Desktop set to the home itself falls back to Desktop, the trailing slash of /srv/docs is
  // removed, and the result follows downloads, desktop, documents whatever the file's order; the
  // music key is ignored.
  std::ofstream(config + "/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                               "XDG_DESKTOP_DIR=\"$HOME/\"\n"
                                               "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n"
                                               "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n"
                                               "XDG_MUSIC_DIR=\"$HOME/Music\"\n";
  EXPECT_EQ(export_folders(home.path(), config.c_str()),
            (std::vector<std::string>{home.path() + "/Téléchargements", home.path() + "/Desktop", "/srv/docs"}));
  EXPECT_EQ(export_folders(home.path(), nullptr),
            (std::vector<std::string>{home.path() + "/Downloads", home.path() + "/Desktop", home.path() + "/Documents"}));
}

TEST(ExportFiles, ReadsOnlyWhatAScanCanReturn) {
  TempHome home;
  const std::string good = home.write("Documents/a/b/api.postman_collection.json", "{\"info\":{}}");
  home.write("Documents/a/b/c/deep.postman_collection.json");
  home.write("Downloads/notes.txt", "secret");
  home.write("Downloads/bad.postman_environment.json", "\xff\xfe");
  home.write(".ssh/id.postman_collection.json", "key");
  mkfifo((home.path() + "/Downloads/pipe.postman_export.json").c_str(), 0600);
  // A directory with an export suffix passes the path check and is refused only after fstat on the
  // opened descriptor.
  fs::create_directories(home.path() + "/Downloads/dir.postman_export.json");
  {
    // Larger than the limit without writing it all: a sparse file.
    const std::string big = home.path() + "/Downloads/big.postman_export.json";
    std::ofstream(big) << "x";
    fs::resize_file(big, kMaxExportFileBytes + 1);
  }
  const auto folders = home.folders();
  auto ok = read_export_file(good, folders);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok.value(), "{\"info\":{}}");

  const std::string h = home.path();
  // deep has three slashes after Documents/, one more than the depth allows; "..", "." and "//"
  // parts and a relative path fail before any open; the pipe opens without waiting because of
  // O_NONBLOCK; the sparse file is refused by its size before anything is read.
  const std::pair<std::string, std::string> refused[] = {
      {h + "/Documents/a/b/c/deep.postman_collection.json", "not a Postman export file"},
      {h + "/Downloads/notes.txt", "not a Postman export file"},
      {h + "/.ssh/id.postman_collection.json", "not a Postman export file"},
      {h + "/Downloads/../.ssh/id.postman_collection.json", "not a Postman export file"},
      {h + "/Downloads/./api.postman_collection.json", "not a Postman export file"},
      {h + "//Downloads/x.postman_collection.json", "not a Postman export file"},
      {"Downloads/x.postman_collection.json", "not a Postman export file"},
      {h + "/Downloads/missing.postman_collection.json", "No such file or directory"},
      {h + "/Downloads/bad.postman_environment.json", "stream did not contain valid UTF-8"},
      {h + "/Downloads/pipe.postman_export.json", "not a regular file"},
      {h + "/Downloads/dir.postman_export.json", "Is a directory"},
      {h + "/Downloads/big.postman_export.json", "the file is larger than 64 MiB"},
  };
  for (const auto& [path, reason] : refused) expect_refused(path, reason, folders);
}

TEST(ExportFiles, TheFileOpenedIsWhatPassesTheCheck) {
  TempHome home;
  const std::string h = home.path();
  const std::string good = home.write("Documents/a/b/api.postman_collection.json", "{\"info\":{}}");
  home.write("Downloads/notes.txt", "secret");
  home.write(".ssh/id.postman_collection.json", "key");
  home.write("elsewhere/desk/d.postman_collection.json", "{\"desk\":1}");
  // Desktop is itself a link, so realpath turns that folder into elsewhere/desk, and files opened
  // through it resolve inside it.
  fs::create_directory_symlink(h + "/elsewhere/desk", h + "/Desktop");
  fs::create_symlink(good, h + "/Downloads/alias.postman_collection.json");
  // out resolves into .ssh, outside every folder, and text resolves to notes.txt, which has no
  // export suffix: both names pass the path check and fail only on what was opened.
  fs::create_symlink(h + "/.ssh/id.postman_collection.json", h + "/Downloads/out.postman_collection.json");
  fs::create_symlink(h + "/Downloads/notes.txt", h + "/Downloads/text.postman_collection.json");
  const auto folders = home.folders();

  // A linked folder, and a link to another file the scan can list, are read.
  const std::pair<std::string, std::string> read[] = {
      {h + "/Desktop/d.postman_collection.json", "{\"desk\":1}"},
      {h + "/Downloads/alias.postman_collection.json", "{\"info\":{}}"},
  };
  for (const auto& [path, text] : read) {
    auto r = read_export_file(path, folders);
    ASSERT_TRUE(r.ok()) << path << ": " << r.error();
    EXPECT_EQ(r.value(), text) << path;
  }

  // The text after a NUL never reaches the open call, and a link is judged
  // by the file it leads to.
  const std::pair<std::string, std::string> refused[] = {
      {h + std::string("/Downloads/notes.txt\0.postman_collection.json", 45), "the path holds a NUL character"},
      {h + "/Downloads/out.postman_collection.json", "not a Postman export file"},
      {h + "/Downloads/text.postman_collection.json", "not a Postman export file"},
  };
  // The first path is built with an explicit length of 45 so the string keeps the NUL and the
  // suffix after it; with the suffix it would pass the path check, so only the NUL test refuses
  // it.
  for (const auto& [path, reason] : refused) expect_refused(path, reason, folders);
}

TEST(ExportFiles, CommandsNeedAHome) {
  const char* saved = std::getenv("HOME");
  // The value is copied before unsetenv, since the pointer getenv returned need not stay valid
  // once the environment changes; HOME is put back before any ASSERT can end the test.
  const std::string restore = saved ? saved : "";
  unsetenv("HOME");
  auto scan = scan_postman_files();
  auto read = read_file_contents("/x/Downloads/a.postman_collection.json");
  // A relative HOME is rejected by home_directory just as an unset one is.
  setenv("HOME", "relative/home", 1);
  auto relative = scan_postman_files();
  if (saved) setenv("HOME", restore.c_str(), 1);
  ASSERT_FALSE(scan.ok());
  EXPECT_EQ(scan.error(), "Could not determine HOME directory");
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(read.error(), "Failed to read /x/Downloads/a.postman_collection.json: Could not determine HOME directory");
}

}  // namespace
}  // namespace tavelin::postman
