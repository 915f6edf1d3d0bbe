/*
 * Checks the temporary-file, reading and target functions against real files, pipes and devices,
 * naming files by relative paths. The usual pattern is to set up a folder, run one operation, then
 * compare the folder's sorted listing and the files' bytes with what should remain. Cleaning,
 * pipes and devices are tested separately for POSIX and Windows, because locks, hidden files and
 * pipes work differently there; the other tests run on both.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "killed_save.h"
#endif

namespace qs::platform {
namespace {

namespace fs = std::filesystem;
using qs::testing::readFile;
using qs::testing::ScratchDir;
using qs::testing::writeFile;
using Outcome = FileRead::Outcome;

// Sorted, because directory_iterator gives no fixed order and the callers compare whole vectors.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TemporaryFile, NamesAreHiddenOfOneLengthAndOurs) {
  ScratchDir dir(false);
  // Long folder names must not change the file name's length: it is 11 + 8 + 1 + 8 + 4 = 32
  // characters wherever the file lies.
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
  // Both files share the process id, so only the counter keeps their names apart.
  EXPECT_NE(names[1], names[2]);
  EXPECT_EQ(fs::path(there.path()).parent_path(), fs::path(deep));

  // The near misses each break one rule: 31 characters, upper-case hex, "_" where "-" belongs, a
  // character in front, and a nine-digit counter.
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
    // replace() is not called, so leaving the scope must delete the temporary file and leave the
    // target alone.
    TemporaryFile tmp("out");
    tmp.write("new");
    EXPECT_EQ(readFile("out/t.txt"), "old");
  }
  EXPECT_EQ(listing("out"), std::vector<std::string>{"t.txt"}) << "given up, it is removed";

#ifndef _WIN32
  // 0640 differs from the 0644 that a new file gets under the common umask 022, so the later check
  // can tell copied permissions from default ones.
  fs::permissions("out/t.txt", fs::perms(0640), fs::perm_options::replace);
#endif
  TemporaryFile tmp("out");
  tmp.write("ne");
  tmp.write("w");
  // This has to come before replace(): the mode is read from the old target, which the rename
  // discards.
  tmp.copyPermissions("out/t.txt");
  tmp.sync();
  tmp.replace("out/t.txt");
  EXPECT_EQ(readFile("out/t.txt"), "new");
#ifdef _WIN32
  // The target is no temporary file: it is not hidden.
  EXPECT_EQ(GetFileAttributesW(L"out\\t.txt") & FILE_ATTRIBUTE_HIDDEN, 0u);
#else
  EXPECT_EQ(fs::status("out/t.txt").permissions(), fs::perms(0640));
#endif
  EXPECT_EQ(listing("out"), std::vector<std::string>{"t.txt"});

  EXPECT_THROW(TemporaryFile("missing"), std::system_error);
}

#ifndef _WIN32
TEST(RemoveLeftoverTemporaryFiles, RemovesOnlyOurFilesWhoseWriterIsGone) {
  ScratchDir dir(false);
  fs::create_directory("out");
  writeFile("out/a.png", "mine");
  writeFile("out/killed.png.tmp-1-0", "not ours");
  // A process killed by a signal runs no destructors, so the temporary file keeps its name, while
  // the system drops the lock with the process. SIGXFSZ is the signal for a write beyond the file
  // size limit.
  const int signal = qs::testing::killedDuringSave([] {
    TemporaryFile tmp("out");
    tmp.write(std::string(1000, 'x'));
  });
  ASSERT_EQ(signal, SIGXFSZ);
  std::vector<std::string> after = listing("out");
  ASSERT_EQ(after.size(), 3u);
  // "." sorts before letters, so the leftover comes first, ahead of a.png and killed.png.tmp-1-0.
  const std::string dead = after[0];
  EXPECT_TRUE(isTemporaryFileName(dead)) << dead;

  TemporaryFile live("out");  // being written: another descriptor cannot take its lock
  const std::string liveName = fs::path(live.path()).filename().string();
  // Both names have the valid form, so the cleaner gets past its name check and only the file type
  // can save the folder and the pipe.
  const std::string folderName = ".quillsnap-00000001-00000001.tmp";
  const std::string pipeName = ".quillsnap-00000001-00000002.tmp";
  fs::create_directory("out/" + folderName);
  ASSERT_EQ(::mkfifo(("out/" + pipeName).c_str(), 0644), 0);

  removeLeftoverTemporaryFiles("out");
  // Only the dead writer's file is absent from this list. The live one stays because flock belongs
  // to the open file, so the cleaner's own descriptor is refused even within the same process.
  std::vector<std::string> kept{folderName, pipeName, liveName, "a.png", "killed.png.tmp-1-0"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(listing("out"), kept);
  EXPECT_EQ(readFile("out/a.png"), "mine");

  // The writer must still be able to finish after a cleaner has passed over its file.
  live.write("done");
  live.replace("out/b.png");
  EXPECT_EQ(readFile("out/b.png"), "done");
  EXPECT_NO_THROW(removeLeftoverTemporaryFiles("no such folder"));
}

TEST(RegularFile, ANamedPipeAndADeviceAreRefusedWithoutWaiting) {
  ScratchDir dir(false);
  // No writer ever opens this pipe, so a blocking open would hang the test here instead of failing
  // it.
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  EXPECT_EQ(readRegularFile("pipe", 100).status, Outcome::kNotRegular);
  EXPECT_EQ(readRegularFile("/dev/null", 100).status, Outcome::kNotRegular);
}
#else
TEST(TemporaryFile, WhileWrittenItIsHiddenAndHeldAgainstCleaners) {
  ScratchDir dir(false);
  fs::create_directory("out");
  writeFile("out/a.png", "mine");
  // Left by a writer that is gone: nothing holds it open.
  const std::string deadName = ".quillsnap-00000001-00000001.tmp";
  // The name is valid and the file is closed again, so it stands for a leftover without killing a
  // process.
  writeFile("out/" + deadName, "half");
  const std::string folderName = ".quillsnap-00000001-00000002.tmp";
  fs::create_directory("out/" + folderName);
  TemporaryFile live("out");
  const std::string liveName = fs::path(live.path()).filename().string();
  EXPECT_NE(GetFileAttributesW(toFsPath(live.path()).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);

  removeLeftoverTemporaryFiles("out");
  // deadName is left out: it is the one entry that should have gone.
  std::vector<std::string> kept{folderName, liveName, "a.png"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(listing("out"), kept);

  live.write("done");
  live.replace("out/b.png");
  EXPECT_EQ(readFile("out/b.png"), "done");
  EXPECT_NO_THROW(removeLeftoverTemporaryFiles("no such folder"));
}

TEST(RegularFile, DevicesAndPipesAreRefusedWithoutWaiting) {
  const std::wstring pipeName = L"\\\\.\\pipe\\qs-files-test-" + std::to_wstring(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                   0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  // Nothing is ever written: a read that waited would never end.
  EXPECT_EQ(readRegularFile(fromFsPath(fs::path(pipeName)), 100).status, Outcome::kNotRegular);
  CloseHandle(server);
  EXPECT_EQ(readRegularFile("NUL", 100).status, Outcome::kNotRegular);
}

TEST(WriteTarget, TheReadOnlyAttributeRefuses) {
  ScratchDir dir(false);
  writeFile("plain.txt", "x");
  writeFile("locked.txt", "x");
  SetFileAttributesW(L"locked.txt", FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(writeTarget("plain.txt").kind, WriteTarget::Kind::kWritable);
  EXPECT_EQ(writeTarget("locked.txt").kind, WriteTarget::Kind::kReadOnly);
  EXPECT_EQ(writeTarget(".").kind, WriteTarget::Kind::kFolder);
  EXPECT_EQ(writeTarget("missing.txt").kind, WriteTarget::Kind::kAbsent);
  // Windows refuses to delete a read-only file, so the attribute is cleared before the test ends.
  SetFileAttributesW(L"locked.txt", FILE_ATTRIBUTE_NORMAL);
}
#endif

TEST(RegularFile, WholeFilesAreReadAndEverythingElseIsRefused) {
  ScratchDir dir(false);
  // Four bytes on disk: reading in text mode on Windows would turn "\r\n" into "\n" and return
  // three.
  writeFile("four", "a\r\nb");
  writeFile("empty", "");
  fs::create_directory("folder");
  struct Case {
    const char* path;
    std::uint64_t limit;
    Outcome status;
    std::string bytes;
  } cases[] = {
      {"four", 4, Outcome::kOk, "a\r\nb"},
      {"empty", 0, Outcome::kOk, ""},
      {"four", 3, Outcome::kTooLarge, ""},
      {"missing", 100, Outcome::kMissing, ""},
      {"missing/four", 100, Outcome::kMissing, ""},
      {"folder", 100, Outcome::kNotRegular, ""},
  };
  // The limit is inclusive: four bytes pass with limit 4 and fail with 3, and an empty file passes
  // with 0. A refused file must also return no bytes.
  for (const auto& c : cases) {
    const FileRead got = readRegularFile(c.path, c.limit);
    EXPECT_EQ(got.status, c.status) << c.path << " " << got.error.message();
    EXPECT_EQ(got.bytes, c.bytes) << c.path;
  }
}

TEST(Paths, CyrillicAndEmojiNamesReachTheSystemIntact) {
  ScratchDir dir(false);
  // The emoji lies outside the 16-bit range, so it takes four bytes in UTF-8 and a surrogate pair
  // in a Windows path; a detour through a code page could lose it.
  const std::string name = "Скриншот 😀 #1.png";
  {
    // The inner scope closes the stream, so the bytes are flushed before the file is read back.
    std::ofstream out(toFsPath(name), std::ios::binary);
    out << "bytes";
  }
  const FileRead got = readRegularFile(name, 100);
  EXPECT_EQ(got.status, Outcome::kOk) << got.error.message();
  EXPECT_EQ(got.bytes, "bytes");
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(".")) listed.push_back(fromFsPath(entry.path().filename()));
  EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end());
  EXPECT_EQ(fromFsPath(toFsPath(name)), name);

  // The rename must take the same name, or the read below would still find "bytes".
  TemporaryFile tmp(".");
  tmp.write("replaced");
  tmp.replace(name);
  EXPECT_EQ(readRegularFile(name, 100).bytes, "replaced");
}

}  // namespace
}  // namespace qs::platform
