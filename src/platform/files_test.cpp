#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "killed_save.h"
#include "scratch_dir.h"

namespace qs::platform {
namespace {

namespace fs = std::filesystem;
using qs::testing::readFile;
using qs::testing::ScratchDir;
using qs::testing::writeFile;

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TemporaryFile, NamesAreHiddenOfOneLengthAndOurs) {
  ScratchDir dir(false);
  const std::string deep = std::string(200, 'd') + "/" + std::string(250, 'e');
  fs::create_directories(deep);
  const TemporaryFile here(".");
  const TemporaryFile there(deep);
  const TemporaryFile again(deep);
  const std::string names[] = {fs::path(here.path()).filename().string(),
                               fs::path(there.path()).filename().string(),
                               fs::path(again.path()).filename().string()};
  for (const auto& name : names) {
    EXPECT_EQ(name[0], '.') << name;
    EXPECT_EQ(name.size(), names[0].size()) << name;
    EXPECT_TRUE(isTemporaryFileName(name)) << name;
  }
  EXPECT_NE(names[1], names[2]);
  EXPECT_EQ(fs::path(there.path()).parent_path(), fs::path(deep));

  for (const char* other : {"killed.png.tmp-2925-0", ".config.txt.tmp-3435-0", "out.png", ".quillsnap",
                            ".quillsnap-0000abcd-00000001.tm", ".quillsnap-0000ABCD-00000001.tmp",
                            ".quillsnap-0000abcd_00000001.tmp", "x.quillsnap-0000abcd-00000001.tmp",
                            ".quillsnap-0000abcd-000000001.tmp"}) {
    EXPECT_FALSE(isTemporaryFileName(other)) << other;
  }
}

TEST(TemporaryFile, TheTargetChangesOnlyWhenTheFileReplacesIt) {
  ScratchDir dir(false);
  fs::create_directory("out");
  writeFile("out/t.txt", "old");
  {
    TemporaryFile tmp("out");
    tmp.write("new");
    EXPECT_EQ(readFile("out/t.txt"), "old");
  }
  EXPECT_EQ(listing("out"), std::vector<std::string>{"t.txt"}) << "given up, it is removed";

  fs::permissions("out/t.txt", fs::perms(0640), fs::perm_options::replace);
  TemporaryFile tmp("out");
  tmp.write("ne");
  tmp.write("w");
  tmp.copyPermissions("out/t.txt");
  tmp.sync();
  tmp.replace("out/t.txt");
  EXPECT_EQ(readFile("out/t.txt"), "new");
  EXPECT_EQ(fs::status("out/t.txt").permissions(), fs::perms(0640));
  EXPECT_EQ(listing("out"), std::vector<std::string>{"t.txt"});

  EXPECT_THROW(TemporaryFile("missing"), std::system_error);
}

TEST(RemoveLeftoverTemporaryFiles, RemovesOnlyOurFilesWhoseWriterIsGone) {
  ScratchDir dir(false);
  fs::create_directory("out");
  writeFile("out/a.png", "mine");
  writeFile("out/killed.png.tmp-1-0", "not ours");
  const int signal = qs::testing::killedDuringSave([] {
    TemporaryFile tmp("out");
    tmp.write(std::string(1000, 'x'));
  });
  ASSERT_EQ(signal, SIGXFSZ);
  std::vector<std::string> after = listing("out");
  ASSERT_EQ(after.size(), 3u);
  const std::string dead = after[0];
  EXPECT_TRUE(isTemporaryFileName(dead)) << dead;

  TemporaryFile live("out");  // being written: another descriptor cannot take its lock
  const std::string liveName = fs::path(live.path()).filename().string();
  const std::string folderName = ".quillsnap-00000001-00000001.tmp";
  const std::string pipeName = ".quillsnap-00000001-00000002.tmp";
  fs::create_directory("out/" + folderName);
  ASSERT_EQ(::mkfifo(("out/" + pipeName).c_str(), 0644), 0);

  removeLeftoverTemporaryFiles("out");
  std::vector<std::string> kept{folderName, pipeName, liveName, "a.png", "killed.png.tmp-1-0"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(listing("out"), kept);
  EXPECT_EQ(readFile("out/a.png"), "mine");

  live.write("done");
  live.replace("out/b.png");
  EXPECT_EQ(readFile("out/b.png"), "done");
  EXPECT_NO_THROW(removeLeftoverTemporaryFiles("no such folder"));
}

}  // namespace
}  // namespace qs::platform
