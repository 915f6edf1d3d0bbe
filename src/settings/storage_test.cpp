/*
 * Exercises Storage against real files at the relative path data/storage.txt, with a ScratchDir
 * made before the file is touched. The tests prepare the file, construct a Storage, which reads it
 * at once, and compare values, printed lines and bytes on disk. A stdout capture has to be opened
 * before the construction to see its messages. Rewrites are tested with set and then create_file,
 * since set alone leaves the file untouched.
 */
#include "settings/storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "named_pipe.h"
#include "scratch_dir.h"
#include "settings/leftover_files.h"
#include "settings/text_file.h"

namespace fs = std::filesystem;
using qs::Storage;
using qs::testing::NamedPipe;
using qs::testing::readFile;
using qs::testing::ScratchDir;
using qs::testing::writeFile;

namespace {

constexpr const char* kPath = "data/storage.txt";
// Three keys with nothing after the equals sign: 18 + 19 + 13 bytes with their line ends, which
// gives the 50 that the first-start test expects.
constexpr const char* kEmptyFile = "latestInputPath=\r\nlatestOutputPath=\r\nlatestName=\r\n";
const std::string kTooFew = "has too few parts (no \"=\"). Error while reading storage";
const std::string kTooMany = "has too many parts (more than one \"=\"). Error while reading storage";

struct Values {
  std::string input, output, name;
};

void expectValues(const Storage& s, const Values& v, const std::string& label) {
  EXPECT_EQ(s.gv("latestInputPath"), v.input) << label;
  EXPECT_EQ(s.gv("latestOutputPath"), v.output) << label;
  EXPECT_EQ(s.gv("latestName"), v.name) << label;
}

// Swallows whatever the constructor prints, for tests that look only at values and files. Must not
// be called while another stdout capture is open, as GoogleTest allows one at a time.
std::unique_ptr<Storage> quietStorage() {
  ::testing::internal::CaptureStdout();
  auto s = std::make_unique<Storage>();
  (void)::testing::internal::GetCapturedStdout();
  return s;
}

TEST(Storage, FirstStartMakesTheFiftyByteFileSilently) {
  ScratchDir dir;
  ASSERT_FALSE(fs::exists(kPath));
  ::testing::internal::CaptureStdout();
  Storage s;
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(readFile(kPath), kEmptyFile);
  EXPECT_EQ(readFile(kPath).size(), 50u);
  expectValues(s, {"", "", ""}, "first start");
  EXPECT_EQ(s.names(), (std::vector<Storage::Entry>{
                           {"latestInputPath", ""}, {"latestOutputPath", ""}, {"latestName", ""}}));
}

TEST(Storage, ReadingRules) {
  struct Case {
    const char* name;
    std::string file;
    Values values;
    std::vector<std::string> lines;  // printed lines, each "Line " + the text given
  };
  const Case cases[] = {
      {"empty file", "", {}, {}},
      {"one key only", "latestName=shot\r\n", {"", "", "shot"}, {}},
      {"another order",
       "latestName=n\r\nlatestInputPath=C:/s.png\r\nlatestOutputPath=C:/out/\r\n",
       {"C:/s.png", "C:/out/", "n"},
       {}},
      {"the later line wins", "latestName=a\r\nlatestName=b\r\n", {"", "", "b"}, {}},
      {"key in other letter case is ignored", "LatestName=a\r\nlatestname=b\r\n", {}, {}},
      {"space before = is ignored", "latestName =a\r\n", {}, {}},
      {"foreign key is ignored", "latestFolder=a\r\n", {}, {}},
      {"spaces after = and at the end belong to the value",
       "latestName=  my shot  \r\n",
       {"", "", "  my shot  "},
       {}},
      {"empty value", "latestName=\r\n", {}, {}},
      {"empty line", "latestName=a\r\n\r\nlatestOutputPath=o/\r\n", {"", "o/", "a"}, {"2 " + kTooFew}},
      {"= inside a path", "latestInputPath=C:/a=b.png\r\nlatestName=n\r\n", {"", "", "n"}, {"1 " + kTooMany}},
      {"several bad lines",
       "junk\r\nlatestName=a=b\r\nlatestName=ok",
       {"", "", "ok"},
       {"1 " + kTooFew, "2 " + kTooMany}},
      {"LF line ends", "latestInputPath=i\nlatestOutputPath=o/\nlatestName=n\n", {"i", "o/", "n"}, {}},
      {"CR line ends", "latestInputPath=i\rlatestOutputPath=o/\rlatestName=n\r", {"i", "o/", "n"}, {}},
      {"no final line end", "latestInputPath=i\r\nlatestName=n", {"i", "", "n"}, {}},
      {"Cyrillic paths",
       "latestInputPath=C:/Скриншоты/ночь.png\r\nlatestName=ночь\r\n",
       {"C:/Скриншоты/ночь.png", "", "ночь"},
       {}},
      {"byte-order mark makes the first key foreign",
       "\xEF\xBB\xBFlatestInputPath=i\r\nlatestName=n\r\n",
       {"", "", "n"},
       {}},
      {"tab stays in the value", "latestName=\ta\t\r\n", {"", "", "\ta\t"}, {}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    writeFile(kPath, c.file);
    ::testing::internal::CaptureStdout();
    Storage s;
    std::string expectedOut;
    for (const auto& l : c.lines) expectedOut += "Line " + l + "\n";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expectedOut) << c.name;
    expectValues(s, c.values, c.name);
    EXPECT_EQ(readFile(kPath), c.file) << c.name << ": not rewritten at start";
  }
}

// The old file lacks latestOutputPath and has its keys in another order; the rewrite follows the
// order of names_, not that of the file, and adds the missing key.
TEST(Storage, RewriteWritesAllKeysInTheirOrderAndReadsBack) {
  ScratchDir dir;
  writeFile(kPath, "latestName=old\r\nlatestInputPath=C:/a.png\r\n");
  auto s = quietStorage();
  s->set("latestOutputPath", "C:/Выход/");
  s->set("latestName", "итог 1");
  s->create_file();
  const std::string expected =
      "latestInputPath=C:/a.png\r\nlatestOutputPath=C:/Выход/\r\nlatestName=итог 1\r\n";
  EXPECT_EQ(readFile(kPath), expected);
  auto again = quietStorage();
  expectValues(*again, {"C:/a.png", "C:/Выход/", "итог 1"}, "read back");
  EXPECT_EQ(qs::testing::leftoverTemporaryFiles(), 0) << "no temporary file left";
}

// create_file writes an equals sign inside a value unescaped, while read_storage rejects a line
// with two of them, so such a value lasts only as long as the object that holds it.
TEST(Storage, ValueWithEqualsIsWrittenButNotReadBack) {
  ScratchDir dir;
  auto s = quietStorage();
  s->set("latestInputPath", "C:/a=b.png");
  s->create_file();
  EXPECT_EQ(readFile(kPath), "latestInputPath=C:/a=b.png\r\nlatestOutputPath=\r\nlatestName=\r\n");
  ::testing::internal::CaptureStdout();
  Storage again;
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Line 1 " + kTooMany + "\n");
  EXPECT_EQ(again.gv("latestInputPath"), "");
}

TEST(Storage, DamagedFileGivesEmptyValuesAndIsKeptUntilTheNextRecording) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    bool rewritable;
  };
  // Declared outside the table because a setUp lambda fills it by reference and the pipe has to
  // outlive that call.
  std::unique_ptr<NamedPipe> pipe;
  const Case cases[] = {
      {"not utf-8",
       [] { writeFile(kPath, "latestInputPath=C:/\xC4\xE0\xED\xED\xFB\xE5.png\r\nlatestName=n\r\n"); }, true},
      {"truncated inside a letter", [] { writeFile(kPath, "latestName=\xD0\xBD\xD0"); }, true},
      {"a folder in its place", [] { fs::create_directory(kPath); }, false},
#ifndef _WIN32  // Windows folders hold no named pipes
      // Whatever a pipe's writer would send is never waited for.
      {"a named pipe in its place",
       [&pipe] { pipe = std::make_unique<NamedPipe>(kPath, "latestName=n\r\n"); }, true},
#endif
      {"larger than any such file",
       [] {
         writeFile(kPath, "latestName=n\r\n");
         // The bytes added here are zeros, which pass as UTF-8, so the size alone, one byte over
         // the limit, makes the read fail.
         fs::resize_file(kPath, qs::textfile::kMaxBytes + 1);
       },
       true},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    c.setUp();
    const bool regular = fs::is_regular_file(kPath);
    const std::string before = regular ? readFile(kPath) : "";
    ::testing::internal::CaptureStdout();
    std::unique_ptr<Storage> s;
    ASSERT_NO_THROW(s = std::make_unique<Storage>()) << c.name;
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string tail = ". Last-used values are left empty\n";
    ASSERT_GE(out.size(), tail.size()) << c.name;
    // Only the ending is compared, because the start holds a reason that differs by case. The
    // newline count below proves that no second message was printed.
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << c.name;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.name;
    expectValues(*s, {}, c.name);
    if (!c.rewritable) {
      EXPECT_THROW(s->create_file(), qs::StorageError) << c.name;
      EXPECT_TRUE(fs::is_directory(kPath));
      continue;
    }
    if (regular) {
      EXPECT_EQ(readFile(kPath), before) << c.name << ": left as it is at start";
    } else {
      EXPECT_TRUE(fs::is_fifo(kPath)) << c.name << ": left as it is at start";
    }
    // Released only after the check above has seen the pipe still in place; in the other cases
    // that get here the pointer is null and this does nothing.
    pipe.reset();
    s->set("latestName", "new");
    s->create_file();
    EXPECT_EQ(readFile(kPath), "latestInputPath=\r\nlatestOutputPath=\r\nlatestName=new\r\n") << c.name;
  }
}

TEST(Storage, ReadOnlyFileIsReadButNeverRewritten) {
  ScratchDir dir;
  const std::string content = "latestInputPath=C:/a.png\r\nlatestOutputPath=C:/o/\r\nlatestName=n\r\n";
  writeFile(kPath, content);
  fs::permissions(kPath, fs::perms(0444), fs::perm_options::replace);
  auto s = quietStorage();
  expectValues(*s, {"C:/a.png", "C:/o/", "n"}, "read-only");
  s->set("latestName", "other");
  // The refusal comes from the read-only check in writeAtomically. On POSIX systems, renaming over
  // a file needs write access to its folder, not to the file, so mode 0444 alone would not prevent
  // a replacement.
  EXPECT_THROW(s->create_file(), qs::StorageError);
  EXPECT_EQ(readFile(kPath), content);
  EXPECT_EQ(fs::status(kPath).permissions(), fs::perms(0444));
  EXPECT_EQ(qs::testing::leftoverTemporaryFiles(), 0);
}

TEST(Storage, MissingFileThatCannotBeMadeFailsTheConstruction) {
  ScratchDir dir;
  fs::remove_all("data");
  // Without the folder the read reports a missing file, create_file then fails too, and its
  // StorageError leaves the constructor from inside the handler.
  EXPECT_THROW(Storage(), qs::StorageError);
  EXPECT_FALSE(fs::exists("data"));
}

TEST(Storage, ForeignKeysFail) {
  ScratchDir dir;
  auto s = quietStorage();
  // Wrong letter case, a trailing space, an empty key and a foreign word: keys must match exactly,
  // and the size check below shows that a refused set adds no entry.
  for (const char* key : {"latestname", "latestInputPath ", "", "width"}) {
    EXPECT_THROW(s->gv(key), std::out_of_range) << key;
    EXPECT_THROW(s->set(key, "x"), std::out_of_range) << key;
  }
  EXPECT_EQ(s->names().size(), 3u);
}

}  // namespace
