/*
 * Checks the text helpers with tables of cases: UTF-8 validation and line splitting work on
 * strings alone, while reading and writing work on real files below data/. Those paths are
 * relative, so a ScratchDir has to stand first in each file test, before anything is created. The
 * write tests end by listing data/, which shows that neither success nor failure leaves a
 * temporary file behind.
 */
#include "settings/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "named_pipe.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using qs::testing::readFile;
using qs::testing::ScratchDir;
using qs::testing::writeFile;
namespace tf = qs::textfile;

namespace {

// The limits are tried from both sides: F4 8F BF BF is U+10FFFF, the last code point, and F4 90 80
// 80 would be U+110000. C0 AF is a two-byte spelling of "/" (2F), and ED A0 80 would be the
// surrogate U+D800.
TEST(Utf8, AcceptsWellFormedAndRejectsEveryMalformedShape) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  // A \x escape takes in every hex digit that follows it, so the character after one must not be a
  // hex digit: "\xD0x" is the byte D0 and then the letter x.
  const Case cases[] = {
      {"empty", "", true},
      {"ascii", "width=900\r\n", true},
      {"cyrillic", "Ширина окна", true},
      {"bom", "\xEF\xBB\xBF# c", true},
      {"four-byte", "\xF0\x9F\x98\x80", true},
      {"last code point", "\xF4\x8F\xBF\xBF", true},
      {"lone continuation", "a\x80", false},
      {"latin-1 byte", "caf\xE9", false},
      {"ff byte", "\xFF", false},
      {"overlong two-byte", "\xC0\xAF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"overlong four-byte", "\xF0\x80\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"truncated at end", "Ш\xD0", false},
      {"truncated three-byte", "\xE2\x80", false},
      {"lead then ascii", "\xD0x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tf::isValidUtf8(c.bytes), c.valid) << c.name;
}

TEST(SplitLines, EndsLinesAtCrLfLfAndLoneCr) {
  struct Case {
    const char* name;
    std::string text;
    // The ended flag tells "b" with a line end from "b" without one; the texts alone would be
    // equal.
    std::vector<tf::Line> lines;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"crlf", "a\r\nb\r\n", {{"a", true}, {"b", true}}},
      {"lf", "a\nb\n", {{"a", true}, {"b", true}}},
      {"cr", "a\rb\r", {{"a", true}, {"b", true}}},
      {"no final end", "a\r\nb", {{"a", true}, {"b", false}}},
      {"cr then crlf is two ends", "a\r\r\nb", {{"a", true}, {"", true}, {"b", false}}},
      {"lf cr is two ends", "a\n\rb", {{"a", true}, {"", true}, {"b", false}}},
      {"only a line end", "\r\n", {{"", true}}},
      {"tab and vertical tab stay", "a\tb\vc\n", {{"a\tb\vc", true}}},
  };
  for (const auto& c : cases) {
    const auto got = tf::splitLines(c.text);
    // A fatal check, because the loop below indexes c.lines by the size of got.
    ASSERT_EQ(got.size(), c.lines.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.lines[i].text) << c.name << " line " << i;
      EXPECT_EQ(got[i].ended, c.lines[i].ended) << c.name << " line " << i;
    }
  }
}

TEST(ReadTextFile, TellsMissingFromUnreadableFromNotUtf8) {
  ScratchDir dir;
  writeFile("data/good.txt", "x=1\r\n");
  // The byte FF occurs nowhere in UTF-8, so this file can be opened and read but fails the
  // validation.
  writeFile("data/bad.txt", "x=\xFF\r\n");
  fs::create_directory("data/folder.txt");
  struct Case {
    const char* path;
    tf::ReadStatus status;
  };
  const Case cases[] = {
      {"data/good.txt", tf::ReadStatus::kOk},
      {"data/none.txt", tf::ReadStatus::kMissing},
      {"nofolder/none.txt", tf::ReadStatus::kMissing},
      {"data/good.txt/under", tf::ReadStatus::kMissing},  // a file where a folder should be
      {"data/folder.txt", tf::ReadStatus::kUnreadable},
      {"data/bad.txt", tf::ReadStatus::kNotUtf8},
  };
  for (const auto& c : cases) {
    const auto r = tf::read(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    if (c.status == tf::ReadStatus::kOk) {
      EXPECT_EQ(r.text, "x=1\r\n");
    } else {
      // A failed read has to return no partial text, and its error has to name the path, since
      // that line is what gets reported.
      EXPECT_TRUE(r.text.empty()) << c.path;
      EXPECT_NE(r.error.find(c.path), std::string::npos) << r.error;
    }
  }
}

TEST(ReadTextFile, ReadsOnlyRegularFilesUpToTheLimitAndNeverWaits) {
  ScratchDir dir(false);
#ifndef _WIN32  // Windows folders hold no named pipes
  const qs::testing::NamedPipe pipe("data/pipe.txt", "x=1\r\n");
  // A relative link target is resolved from the link's own folder, so "pipe.txt" means
  // data/pipe.txt.
  fs::create_symlink("pipe.txt", "data/link-to-pipe.txt");
#endif
  writeFile("data/over.txt", "");
  // Growing an empty file fills it with zero bytes, which are valid UTF-8. Size alone therefore
  // separates the two files: 1048577 bytes are refused and 1048576 are read.
  fs::resize_file("data/over.txt", tf::kMaxBytes + 1);
  writeFile("data/full.txt", "");
  fs::resize_file("data/full.txt", tf::kMaxBytes);
  struct Case {
    const char* path;
    tf::ReadStatus status;
  };
  const Case cases[] = {
#ifdef _WIN32
      {"NUL", tf::ReadStatus::kUnreadable},  // a device
#else
      {"data/pipe.txt", tf::ReadStatus::kUnreadable},          // would wait for a writer
      {"data/link-to-pipe.txt", tf::ReadStatus::kUnreadable},  // the same through a link
      {"/dev/null", tf::ReadStatus::kUnreadable},              // a device, as /dev/zero is
#endif
      {"data/over.txt", tf::ReadStatus::kUnreadable},          // one byte over the limit
      {"data/full.txt", tf::ReadStatus::kOk},                  // exactly the limit
  };
  for (const auto& c : cases) {
    const auto r = tf::read(c.path);
    EXPECT_EQ(r.status, c.status) << c.path << ": " << r.error;
    if (c.status != tf::ReadStatus::kOk) {
      EXPECT_TRUE(r.text.empty()) << c.path;
    }
  }
  // The status alone would not show a text cut short at the limit.
  EXPECT_EQ(tf::read("data/full.txt").text.size(), tf::kMaxBytes);
}

// Names in data/, sorted because a directory iterator gives no fixed order. Throws when the folder
// does not exist.
std::vector<std::string> dataListing() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator("data")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteAtomically, ReplacesContentKeepsModeAndLeavesNoTemporaryFile) {
  ScratchDir dir(false);
  tf::writeAtomically("data/a.txt", "one\r\n");
  EXPECT_EQ(readFile("data/a.txt"), "one\r\n");

#ifndef _WIN32  // Windows files take their permissions from the folder
  // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so a
  // replacement that did not copy the mode would show up below.
  fs::permissions("data/a.txt", fs::perms(0640), fs::perm_options::replace);
#endif
  tf::writeAtomically("data/a.txt", "two\r\n");
  EXPECT_EQ(readFile("data/a.txt"), "two\r\n");
#ifndef _WIN32
  EXPECT_EQ(fs::status("data/a.txt").permissions(), fs::perms(0640));
#endif
  EXPECT_EQ(dataListing(), std::vector<std::string>{"a.txt"});
}

// Renaming over a file needs write permission on the folder, not on the file, and the superuser
// passes permission checks anyway. The refusal therefore has to come from looking at the file's
// own mode.
TEST(WriteAtomically, ReadOnlyFileStaysUnchangedEvenForTheSuperuser) {
  ScratchDir dir(false);
  writeFile("data/a.txt", "keep\r\n");
#ifdef _WIN32
  // Windows has the read-only attribute alone.
  const fs::perms modes[] = {fs::perms(0444)};
#else
  const fs::perms modes[] = {fs::perms(0444), fs::perms(0044), fs::perms(0)};
#endif
  for (auto mode : modes) {
    fs::permissions("data/a.txt", mode, fs::perm_options::replace);
    EXPECT_THROW(tf::writeAtomically("data/a.txt", "lost\r\n"), std::runtime_error);
    EXPECT_EQ(readFile("data/a.txt"), "keep\r\n");
    EXPECT_EQ(fs::status("data/a.txt").permissions() & fs::perms::owner_write, fs::perms::none);
#ifndef _WIN32
    EXPECT_EQ(fs::status("data/a.txt").permissions(), mode);
#endif
  }
  EXPECT_EQ(dataListing(), std::vector<std::string>{"a.txt"});
}

// With a folder as the target the failure can come as late as the rename, so the listing also
// checks that the temporary file is gone by then.
TEST(WriteAtomically, FailsWithoutTheFolderOrOnAFolder) {
  ScratchDir dir(false);
  EXPECT_THROW(tf::writeAtomically("nofolder/a.txt", "x"), std::runtime_error);
  fs::create_directory("data/a.txt");
  EXPECT_THROW(tf::writeAtomically("data/a.txt", "x"), std::runtime_error);
  EXPECT_TRUE(fs::is_directory("data/a.txt"));
  EXPECT_EQ(dataListing(), std::vector<std::string>{"a.txt"});
}

#ifndef _WIN32  // symbolic links and named pipes are the POSIX file system's
TEST(WriteAtomically, SymbolicLinkStaysALink) {
  ScratchDir dir(false);
  writeFile("data/real.txt", "old");
  fs::create_symlink("real.txt", "data/link.txt");
  tf::writeAtomically("data/link.txt", "new");
  // Renaming over the link's own path would turn it into a regular file and leave real.txt with
  // "old"; the write has to go to the link's target.
  EXPECT_TRUE(fs::is_symlink("data/link.txt"));
  EXPECT_EQ(readFile("data/real.txt"), "new");

  // The settings repair rewrites what it cannot read: through a link to a pipe or a device that
  // must change the link, never the thing it names.
  const qs::testing::NamedPipe pipe("data/pipe", "");
  fs::create_symlink("pipe", "data/to-pipe.txt");
  tf::writeAtomically("data/to-pipe.txt", "new");
  // Here the opposite holds: the link becomes a regular file with the new text, and the pipe is
  // still a pipe.
  EXPECT_FALSE(fs::is_symlink("data/to-pipe.txt"));
  EXPECT_EQ(readFile("data/to-pipe.txt"), "new");
  EXPECT_TRUE(fs::is_fifo("data/pipe"));
}
#endif

}  // namespace
