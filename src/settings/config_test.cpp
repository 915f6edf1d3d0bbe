/*
 * Checks the settings model against real files in a scratch folder. The usual path is to build a
 * Config with no file present, attach counting targets, write a chosen text, run one operation,
 * and compare the values in memory, the bytes on disk, the printed line and the number of pushes.
 * Standard output is captured around the call because the printed line is part of the expected
 * result. Indexes passed to defaultTextWith count lines from 0, so the value of key k stands at
 * 2k+1.
 */
#include "settings/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include "named_pipe.h"
#include "scratch_dir.h"
#include "settings/leftover_files.h"
#include "settings/text_file.h"

namespace fs = std::filesystem;
using qs::Config;
using qs::ConfigError;
using qs::Value;
using qs::testing::NamedPipe;
using qs::testing::readFile;
using qs::testing::ScratchDir;
using qs::testing::writeFile;

namespace {

constexpr const char* kPath = "data/config.txt";
using I = std::int64_t;

// Splits at CR LF pairs only, so a lone CR or LF stays inside its line where a caller can notice
// it. The text must end with a line end: "a\r\nb" fails the check below and "b" is not returned.
std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

// The default count of SIZE_MAX takes the whole list; a smaller one cuts it, as with the 20-line
// file in the saveConfig cases.
std::string joinCrlf(const std::vector<std::string>& lines, std::size_t count = SIZE_MAX) {
  std::string out;
  for (std::size_t i = 0; i < lines.size() && i < count; ++i) out += lines[i] + "\r\n";
  return out;
}

// The default text with line i replaced.
std::string defaultTextWith(std::initializer_list<std::pair<std::size_t, std::string>> changes) {
  auto lines = crlfLines(qs::kDefaultConfigText);
  // at() throws for an index past the 28 default lines, so a mistyped index cannot silently leave
  // the text unchanged.
  for (const auto& [i, text] : changes) lines.at(i) = text;
  return joinCrlf(lines);
}

// A Config built without a settings file, so every key starts at its default.
std::unique_ptr<Config> configWithoutFile() {
  fs::remove(kPath);  // a loop of cases shares one scratch folder
  ::testing::internal::CaptureStdout();
  auto c = std::make_unique<Config>();
  // The exact match also proves that no push was tried, since a push would have printed a second
  // line.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Config not found\n");
  return c;
}

// Counts the pushes that reach each target; the renderer's reads a setting, as the real one does.
struct Targets {
  int renderer = 0;
  int editor = 0;
  // The lambdas keep a pointer to this object and a reference to the Config, so both must outlive
  // the last push. Calling gv inside the renderer target also exercises the rule that a push runs
  // without the lock.
  void attach(Config& c) {
    c.setPushTargets(
        [this, &c] {
          (void)c.gv("x");
          ++renderer;
        },
        [this] { ++editor; });
  }
};

// Ties the default text to the default values. Each comment must quote the default that the next
// line sets and that the model holds, so changing a default in one place alone fails here.
TEST(DefaultText, IsTwentyEightCrLfLinesOfCommentAndValuePairs) {
  ScratchDir dir;
  auto c = configWithoutFile();
  EXPECT_EQ(std::strlen(qs::kDefaultConfigText), 1518u);
  const auto lines = crlfLines(qs::kDefaultConfigText);
  ASSERT_EQ(lines.size(), 28u);
  const auto& base = c->baseVals().entries();
  ASSERT_EQ(base.size(), 14u);
  for (std::size_t k = 0; k < base.size(); ++k) {
    const std::string value = qs::valueText(base[k].second);
    const std::string& comment = lines[2 * k];
    // For width the tail is "(По умолчанию: 900)". It is compared with the end of the comment
    // because the wording before it differs from key to key.
    const std::string tail = "(По умолчанию: " + value + ")";
    EXPECT_EQ(comment.rfind("# ", 0), 0u) << comment;
    ASSERT_GE(comment.size(), tail.size());
    EXPECT_EQ(comment.substr(comment.size() - tail.size()), tail);
    EXPECT_EQ(lines[2 * k + 1], base[k].first + "=" + value);
    // Splitting at CR LF would leave a doubled CR inside the line, which this catches.
    EXPECT_EQ(lines[2 * k + 1].find('\r'), std::string::npos);
  }
}

// Spells the table out again instead of deriving it, because the order decides which line
// saveConfig gives to which key and which type code belongs to which key.
TEST(Model, KeysDefaultsAndTypeCodesInTheirFixedOrder) {
  ScratchDir dir;
  auto c = configWithoutFile();
  const std::vector<std::pair<std::string, Value>> expected = {
      {"changelog", false},
      {"width", I{900}},
      {"height", I{700}},
      {"x", I{47}},
      {"y", I{50}},
      {"linespacing", I{10}},
      {"xmax", I{1647}},
      {"renamingTurnOff", false},
      {"useLatestInputPath", false},
      {"useLatestOutputPath", false},
      {"useLatestName", false},
      {"fontsize", I{24}},
      {"xcorrection", I{0}},
      {"lightOverwriting", false},
  };
  EXPECT_EQ(c->baseVals().entries(), expected);
  EXPECT_EQ(c->names().entries(), expected);
  EXPECT_EQ(c->datatypes(), (std::vector<std::string>{"b0", "u3", "u3", "u3", "u3", "u2", "u3", "b0", "b0",
                                                      "b0", "b0", "u2", "i2", "b0"}));
  EXPECT_FALSE(fs::exists(kPath)) << "construction must not create the file";
}

TEST(Model, GvGivesTheKindOfTheKeyAndFailsForForeignNames) {
  ScratchDir dir;
  auto c = configWithoutFile();
  EXPECT_TRUE(std::holds_alternative<I>(c->gv("width")));
  EXPECT_TRUE(std::holds_alternative<bool>(c->gv("changelog")));
  EXPECT_EQ(c->gvInt("xmax"), 1647);
  // Lookup is exact: other letter case, a trailing blank, an empty name and a key that belongs to
  // the last-used values are refused alike.
  for (const char* name : {"Width", "WIDTH", "width ", "", "latestName"}) {
    EXPECT_THROW(c->gv(name), std::out_of_range) << name;
  }
}

// Covers both refusals, wrong kind and unknown name, and then checks that the refused calls left
// the values alone: changelog is still true and width is still 900.
TEST(Model, SetKeepsEachKeyOfItsKindAndMakesNoPush) {
  ScratchDir dir;
  auto c = configWithoutFile();
  Targets t;
  t.attach(*c);
  ::testing::internal::CaptureStdout();
  c->set("changelog", true);
  c->set("xcorrection", I{-3});
  EXPECT_THROW(c->set("changelog", I{1}), std::invalid_argument);
  EXPECT_THROW(c->set("width", true), std::invalid_argument);
  EXPECT_THROW(c->set("Width", I{1}), std::out_of_range);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(c->gv("changelog"), Value(true));
  EXPECT_EQ(c->gv("xcorrection"), Value(I{-3}));
  EXPECT_EQ(c->gv("width"), Value(I{900}));
  EXPECT_EQ(c->baseVals().at("changelog"), Value(false)) << "defaults never change";
  // Both targets are attached, so a sum of 0 shows that set leaves pushing to its callers.
  EXPECT_EQ(t.renderer + t.editor, 0);
}

// Construction must survive any state of the file. A readable file is applied, an absent one
// prints its own line, and one that cannot be used leaves the defaults, even if it holds a good
// value line such as changelog=True. In no case may construction create or change the file.
TEST(Construction, OutcomeForEachStateOfTheFile) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::string stdoutText;  // exact, or only the ending when endsWith is set
    bool endsWith;
    std::vector<std::pair<std::string, Value>> changed;
  };
  const std::string renderMissing = "Renderer does not exist yet. Values have not been updated\n";
  // Declared outside the loop because the pipe has to stay open after the set-up function returns,
  // while the Config is being built.
  std::unique_ptr<NamedPipe> pipe;
  const Case cases[] = {
      {"missing", [] {}, "Config not found\n", false, {}},
      {"missing data folder", [] { fs::remove_all("data"); }, "Config not found\n", false, {}},
      {"default text", [] { writeFile(kPath, qs::kDefaultConfigText); }, renderMissing, false, {}},
      {"user values",
       [] {
         writeFile(kPath, defaultTextWith({{1, "changelog=True"}, {25, "xcorrection=-4"}}));
       },
       renderMissing,
       false,
       {{"changelog", true}, {"xcorrection", I{-4}}}},
      {"empty file", [] { writeFile(kPath, ""); }, renderMissing, false, {}},
      {"not utf-8",
       [] {
         writeFile(kPath, defaultTextWith({{1, "changelog=True"}, {2, "# \xFF\xFE"}}));
       },
       ". Default values are used\n",
       true,
       {}},
      {"truncated inside a letter",
       [] {
         const std::string t = qs::kDefaultConfigText;
         // The first letter takes two bytes in UTF-8, so adding 1 to its position cuts between
         // them and leaves an incomplete character at the end.
         writeFile(kPath, t.substr(0, t.find("Ширина") + 1));
       },
       ". Default values are used\n",
       true,
       {}},
      {"a folder in its place", [] { fs::create_directory(kPath); }, ". Default values are used\n", true, {}},
#ifndef _WIN32  // Windows folders hold no named pipes
      // Whatever a pipe's writer would send is never waited for.
      {"a named pipe in its place",
       [&] {
         pipe = std::make_unique<NamedPipe>(kPath, defaultTextWith({{1, "changelog=True"}}));
       },
       ". Default values are used\n",
       true,
       {}},
#endif
      {"larger than any settings file",
       [] {
         writeFile(kPath, defaultTextWith({{1, "changelog=True"}}));
         // Grows the file to one byte past the limit. Its beginning still holds a valid
         // changelog=True, so a reader that merely cut the text at the limit would change the
         // value and fail the case.
         fs::resize_file(kPath, qs::textfile::kMaxBytes + 1);
       },
       ". Default values are used\n",
       true,
       {}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    c.setUp();
    const bool existed = fs::exists(kPath);
    // Contents are compared for regular files only; a folder or a pipe has none to read back.
    const std::string before = existed && fs::is_regular_file(kPath) ? readFile(kPath) : "";
    ::testing::internal::CaptureStdout();
    std::unique_ptr<Config> config;
    ASSERT_NO_THROW(config = std::make_unique<Config>()) << c.name;
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (c.endsWith) {
      ASSERT_GE(out.size(), c.stdoutText.size()) << c.name;
      EXPECT_EQ(out.substr(out.size() - c.stdoutText.size()), c.stdoutText) << c.name;
      // The reason at the start of the line varies with the failure, so only its ending is
      // compared. Counting line ends makes sure that one line is printed and that no push report
      // follows it.
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.name << ": " << out;
    } else {
      EXPECT_EQ(out, c.stdoutText) << c.name;
    }
    auto expected = config->baseVals();
    for (const auto& [k, v] : c.changed) expected.at(k) = v;
    EXPECT_EQ(config->names().entries(), expected.entries()) << c.name;
    EXPECT_EQ(fs::exists(kPath), existed) << c.name;
    if (existed && fs::is_regular_file(kPath)) {
      EXPECT_EQ(readFile(kPath), before) << c.name;
    }
    // Closed while the scratch folder still exists, since dir is destroyed at the end of this
    // pass.
    pipe.reset();
  }
}

// Each case is a whole file and the values that it should change. Lines that cannot be used are
// skipped without an error, so even a file of nothing but such lines succeeds, keeps the earlier
// values and makes one push.
TEST(ReadConfig, LineRules) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::pair<std::string, Value>> changed;  // against the start values below
  };
  const I kMax = std::numeric_limits<I>::max();
  const I kMin = std::numeric_limits<I>::min();
  const Case cases[] = {
      {"blanks anywhere are removed", "width = 1 000\r\n", {{"width", I{1000}}}},
      {"a value line with a # note is a comment", "x=5 # note\r\n", {}},
      {"a # anywhere makes a comment", "x#=5\r\n", {}},
      {"flag text is exact: true", "changelog=true\r\n", {}},
      {"flag text is exact: 1", "changelog=1\r\n", {}},
      {"blank before True", "changelog= True\r\n", {{"changelog", true}}},
      {"plus sign", "x=+47\r\n", {{"x", I{47}}}},
      {"leading zeros", "x=0047\r\n", {{"x", I{47}}}},
      {"negative", "xcorrection=-3\r\n", {{"xcorrection", I{-3}}}},
      {"negative for an unsigned key keeps its sign", "width=-5\r\n", {{"width", I{-5}}}},
      {"blank between sign and digits", "x=- 12\r\n", {{"x", I{-12}}}},
      {"decimal point", "x=4.5\r\n", {}},
      {"letters", "x=abc\r\n", {}},
      {"hexadecimal", "x=0x2F\r\n", {}},
      {"empty value", "x=\r\n", {}},
      {"sign alone", "x=-\r\n", {}},
      {"two signs", "x=+-1\r\n", {}},
      {"tabs around the number", "x=\t12\t\r\n", {{"x", I{12}}}},
      {"no-break space around the number",
       "x=\xC2\xA0"
       "12\xE3\x80\x80\r\n",
       {{"x", I{12}}}},
      {"tab inside the number", "x=1\t2\r\n", {}},
      {"tab inside the name", "x\t=12\r\n", {}},
      {"underscore between digits", "x=1_000\r\n", {{"x", I{1000}}}},
      {"double underscore", "x=1__000\r\n", {}},
      {"leading underscore", "x=_1\r\n", {}},
      {"trailing underscore", "x=1_\r\n", {}},
      {"underscore after the sign", "x=-_1\r\n", {}},
      {"non-ASCII digits", "x=\xD9\xA3\r\n", {}},
      {"largest 64-bit", "x=9223372036854775807\r\n", {{"x", kMax}}},
      {"smallest 64-bit", "x=-9223372036854775808\r\n", {{"x", kMin}}},
      {"one past the largest", "x=9223372036854775808\r\n", {}},
      {"one past the smallest", "x=-9223372036854775809\r\n", {}},
      {"huge number", "x=99999999999999999999999999999999\r\n", {}},
      {"two = after the key", "x=1=2\r\n", {}},
      {"doubled =", "x==12\r\n", {}},
      {"begins with =", "=12\r\n", {}},
      {"no =", "x12\r\n", {}},
      {"key in other letter case", "Width=12\r\n", {}},
      {"foreign key", "latestName=12\r\n", {}},
      {"later usable line wins", "x=1\r\nx=2\r\n", {{"x", I{2}}}},
      {"later unusable line keeps the earlier",
       "x=1\r\nx=oops\r\nchangelog=True\r\nchangelog=yes\r\n",
       {{"x", I{1}}, {"changelog", true}}},
      {"True then False", "changelog=True\r\nchangelog=False\r\n", {}},
      {"byte-order mark on a value line", "\xEF\xBB\xBFx=12\r\n", {}},
      {"byte-order mark on a comment line", "\xEF\xBB\xBF# c\r\nx=12\r\n", {{"x", I{12}}}},
      {"LF line ends", "x=1\ny=2\n", {{"x", I{1}}, {"y", I{2}}}},
      {"CR line ends", "x=1\ry=2\r", {{"x", I{1}}, {"y", I{2}}}},
      {"mixed line ends, no final one",
       "x=1\r\n\ry=2\nfontsize=30",
       {{"x", I{1}}, {"y", I{2}}, {"fontsize", I{30}}}},
      {"empty file", "", {}},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    // Gives each case a new Config and also deletes the file left by the case before.
    auto config = configWithoutFile();
    // Start from values unlike the defaults, as after an import: keys without a usable line keep them.
    for (const auto& [k, v] : config->baseVals()) {
      // Integers start at 7, which differs from the integer defaults, so a reset to defaults would
      // show. Flags keep their default of False, which is why "True then False" expects no change.
      if (std::holds_alternative<I>(v)) config->set(k, I{7});
    }
    const auto start = config->names();
    Targets t;
    t.attach(*config);
    writeFile(kPath, c.file);
    ::testing::internal::CaptureStdout();
    config->readConfig();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Values updated\n") << c.name;
    // Expected values build on the start values and not on the defaults: for "x=1\r\nx=2" only x
    // moves, from 7 to 2, and the other integers stay at 7.
    auto expected = start;
    for (const auto& [k, v] : c.changed) expected.at(k) = v;
    EXPECT_EQ(config->names().entries(), expected.entries()) << c.name;
    EXPECT_EQ(t.renderer, 1) << c.name;
    EXPECT_EQ(t.editor, 1) << c.name;
    EXPECT_EQ(readFile(kPath), c.file) << c.name << ": reading never writes";
  }
}

// The targets record what gv returns during the push, which shows that the new values are in place
// before the first target runs and that the renderer's target comes before the editor's.
TEST(ReadConfig, ValuesReachTheTargetsThroughThePush) {
  ScratchDir dir;
  auto config = configWithoutFile();
  std::vector<Value> seen;
  config->setPushTargets([&] { seen.push_back(config->gv("fontsize")); },
                         [&] { seen.push_back(config->gv("lightOverwriting")); });
  // Indexes 23 and 27 are 2k+1 for keys 11 and 13, fontsize and lightOverwriting.
  writeFile(kPath, defaultTextWith({{23, "fontsize=30"}, {27, "lightOverwriting=True"}}));
  ::testing::internal::CaptureStdout();
  config->readConfig();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Values updated\n");
  EXPECT_EQ(seen, (std::vector<Value>{I{30}, true}));
}

TEST(SaveConfig, RewritesValueLinesByPosition) {
  const std::string def = qs::kDefaultConfigText;
  const auto defLines = crlfLines(def);
  struct Case {
    const char* name;
    std::string file;
    std::string expected;
  };
  // Values in memory for every case: changelog=True, x=-8, everything else at its default.
  const Case cases[] = {
      {"default text", def, defaultTextWith({{1, "changelog=True"}, {7, "x=-8"}})},
      {"value lines in another order",
       "# a\r\nx=1\r\n# b\r\nchangelog=False\r\n# c\r\nwidth=3\r\n# d\r\nheight=4\r\n",
       "# a\r\nchangelog=True\r\n# b\r\nwidth=900\r\n# c\r\nheight=700\r\n# d\r\nx=-8\r\n"},
      {"twenty lines: keys 0 to 9 only", joinCrlf(defLines, 20),
       joinCrlf(crlfLines(defaultTextWith({{1, "changelog=True"}, {7, "x=-8"}})), 20)},
      {"a line with # is never a value line", defaultTextWith({{7, "x=5 # note"}}),
       defaultTextWith({{1, "changelog=True"}, {7, "x=5 # note"}})},
      {"comment line without # becomes a second value line", defaultTextWith({{6, "Начальная координата x"}}),
       defaultTextWith({{1, "changelog=True"}, {6, "x=-8"}, {7, "x=-8"}})},
      {"empty line takes the key of its position", "# a\r\n\r\n", "# a\r\nchangelog=True\r\n"},
      {"LF and CR ends become CR LF", "# a\nwidth=1\r# b\r\nwhatever\n",
       "# a\r\nchangelog=True\r\n# b\r\nwidth=900\r\n"},
      {"last comment without line end keeps none", "# a\r\nchangelog=False\r\n# tail",
       "# a\r\nchangelog=True\r\n# tail"},
      {"last value line without line end gets one", "# a\r\nchangelog=False", "# a\r\nchangelog=True\r\n"},
      {"byte-order mark on a comment stays", "\xEF\xBB\xBF# a\r\nq\r\n",
       "\xEF\xBB\xBF# a\r\nchangelog=True\r\n"},
      {"empty file stays empty", "", ""},
      {"comments only beyond line 28", def + "# extra\r\n# more",
       defaultTextWith({{1, "changelog=True"}, {7, "x=-8"}}) + "# extra\r\n# more"},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    auto config = configWithoutFile();
    // Memory is made to differ from the file in two keys, so a save that copied the file's own
    // values would fail.
    config->set("changelog", true);
    config->set("x", I{-8});
    Targets t;
    t.attach(*config);
    writeFile(kPath, c.file);
    ::testing::internal::CaptureStdout();
    config->saveConfig();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Values updated\n") << c.name;
    // A byte-for-byte comparison also covers line ends: value lines always gain CR LF, while a
    // last comment without a line end stays without one.
    EXPECT_EQ(readFile(kPath), c.expected) << c.name;
    EXPECT_EQ(t.renderer, 1) << c.name;
    EXPECT_EQ(t.editor, 1) << c.name;
    EXPECT_EQ(qs::testing::leftoverTemporaryFiles(), 0) << "no temporary file left";
  }
}

// The counterpart of the save cases: this rewrite works from the text alone, so names that are not
// settings are kept and only plain blanks and line ends change.
TEST(RemakeConfig, NormalisesValueLinesAndKeepsTheFileValues) {
  struct Case {
    const char* name;
    std::string file;
    std::string expected;
  };
  const Case cases[] = {
      {"blanks removed, file value kept", "# w\r\nwidth = 900\r\n", "# w\r\nwidth=900\r\n"},
      {"default text unchanged", qs::kDefaultConfigText, qs::kDefaultConfigText},
      {"names are not compared with the keys", "Width = a b c\r\n", "Width=abc\r\n"},
      {"tabs stay", "x =\t1\r\n", "x=\t1\r\n"},
      {"comment lines untouched", "x=1 # a = b = c\r\n", "x=1 # a = b = c\r\n"},
      {"LF and CR ends become CR LF", "# a\nx=1\ry=2", "# a\r\nx=1\r\ny=2\r\n"},
      {"last comment without line end keeps none", "x=1\r\n# tail", "x=1\r\n# tail"},
      {"empty file stays empty", "", ""},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    auto config = configWithoutFile();
    // The file in the first case says 900. If memory leaked into the rewrite, it would come out as
    // 5.
    config->set("width", I{5});
    const auto before = config->names();
    Targets t;
    t.attach(*config);
    writeFile(kPath, c.file);
    ::testing::internal::CaptureStdout();
    config->remakeConfig();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Values updated\n") << c.name;
    EXPECT_EQ(readFile(kPath), c.expected) << c.name;
    EXPECT_EQ(config->names().entries(), before.entries()) << c.name << ": names are not touched";
    EXPECT_EQ(t.renderer, 1) << c.name;
  }
}

// Runs the three operations against nine file states, 27 runs in all. Each case lists the
// operations that must fail, and the others must succeed on the same file. An extra empty line at
// index 28, for example, is skipped by a read, has no key for a save and has no "=" for a remake.
TEST(FileOperations, FailuresLeaveTheFileAndMakeNoPush) {
  enum Op { kRead, kSave, kRemake };
  struct Case {
    const char* name;
    std::string file;  // written unless missing
    bool missing;
    fs::perms mode;
    // Operations missing from this list are expected to succeed, so the table pins down both
    // outcomes.
    std::vector<Op> failing;
  };
  const std::string def = qs::kDefaultConfigText;
  const auto all = std::vector<Op>{kRead, kSave, kRemake};
  const Case cases[] = {
      {"missing file", "", true, fs::perms(0644), all},
      {"not utf-8", def + "# \xC3\r\n", false, fs::perms(0644), all},
      {"read-only", def, false, fs::perms(0444), {kSave, kRemake}},
      {"read-only for the owner only", def, false, fs::perms(0466), {kSave, kRemake}},
      {"empty line at line 28", def + "\r\n", false, fs::perms(0644), {kSave, kRemake}},
      {"value line at line 29", def + "# c\r\nx=1\r\n", false, fs::perms(0644), {kSave}},
      {"empty line in the middle", "# a\r\n\r\n# b\r\nwidth=1\r\n", false, fs::perms(0644), {kRemake}},
      {"two = on a line", "x=1=2\r\n", false, fs::perms(0644), {kRemake}},
      {"no = on a line", "x\r\n", false, fs::perms(0644), {kRemake}},
  };
  for (const auto& c : cases) {
    for (Op op : {kRead, kSave, kRemake}) {
      // A new folder for each run, because a successful operation may rewrite the file and the
      // cases also set its permissions.
      ScratchDir dir;
      auto config = configWithoutFile();
      config->set("changelog", true);
      if (!c.missing) {
        writeFile(kPath, c.file);
        // Set after the text is written, since the read-only modes would stop the writing itself.
        fs::permissions(kPath, c.mode, fs::perm_options::replace);
      }
      // Taken after changelog was set to true, so a failing read that fell back to defaults or
      // applied part of the file would be noticed.
      const auto before = config->names();
      Targets t;
      t.attach(*config);
      const bool fails = std::find(c.failing.begin(), c.failing.end(), op) != c.failing.end();
      ::testing::internal::CaptureStdout();
      auto run = [&] {
        if (op == kRead) config->readConfig();
        if (op == kSave) config->saveConfig();
        if (op == kRemake) config->remakeConfig();
      };
      const std::string label = std::string(c.name) + " / op " + std::to_string(op);
      if (fails) {
        EXPECT_THROW(run(), ConfigError) << label;
        // Empty output means that the push was not even tried, as a push that fails prints a line
        // too.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << label;
        EXPECT_EQ(t.renderer + t.editor, 0) << label;
        EXPECT_EQ(config->names().entries(), before.entries()) << label;
      } else {
        EXPECT_NO_THROW(run()) << label;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Values updated\n") << label;
      }
      if (c.missing) {
        EXPECT_FALSE(fs::exists(kPath)) << label;
      } else {
        // A successful save or remake may change the bytes, so the text is compared only after a
        // failure or a read.
        if (fails || op == kRead) {
          EXPECT_EQ(readFile(kPath), c.file) << label;
        }
#ifdef _WIN32
        // Windows keeps the owner's write permission alone, as the read-only attribute.
        EXPECT_EQ(fs::status(kPath).permissions() & fs::perms::owner_write, c.mode & fs::perms::owner_write)
            << label;
#else
        // Checked after successful rewrites as well: the new file must carry the permissions of
        // the one it replaces.
        EXPECT_EQ(fs::status(kPath).permissions(), c.mode) << label;
#endif
      }
      EXPECT_EQ(qs::testing::leftoverTemporaryFiles(), 0) << label << ": no temporary file left";
    }
  }
}

// The constructor chooses its message by exception type, so a missing file and an unreadable path
// must stay distinct even though one type derives from the other.
TEST(MissingFile, FailsAsMissingSoConstructionCanTellItApart) {
  ScratchDir dir;
  auto config = configWithoutFile();
  EXPECT_THROW(config->readConfig(), qs::ConfigFileMissing);
  fs::create_directory(kPath);
  // EXPECT_THROW with ConfigError would also accept the derived ConfigFileMissing, so the handlers
  // are written out with the derived type first.
  try {
    config->readConfig();
    ADD_FAILURE() << "a folder cannot be read";
  } catch (const qs::ConfigFileMissing&) {
    ADD_FAILURE() << "a folder is not a missing file";
  } catch (const ConfigError&) {
  }
}

// Runs through absent, working and throwing targets. The renderer comes first and a failure ends
// the push, so the editor is reached only when the renderer succeeded. In each state updateValues
// itself must return normally.
TEST(Push, OutcomeForEachStateOfTheTargets) {
  enum Kind { kAbsent, kOk, kThrows, kThrowsOther };
  struct Case {
    Kind renderer;
    Kind editor;
    std::string line;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {kAbsent, kOk, "Renderer does not exist yet. Values have not been updated\n", {}},
      {kAbsent, kAbsent, "Renderer does not exist yet. Values have not been updated\n", {}},
      {kThrows, kOk, "renderer broke. Values have not been updated\n", {"renderer"}},
      {kThrowsOther, kOk, "Unknown failure. Values have not been updated\n", {"renderer"}},
      {kOk, kAbsent, "Text editor does not exist yet. Values have not been updated\n", {"renderer"}},
      {kOk, kThrows, "editor broke. Values have not been updated\n", {"renderer", "editor"}},
      {kOk, kOk, "Values updated\n", {"renderer", "editor"}},
  };
  ScratchDir dir;
  auto config = configWithoutFile();
  for (const auto& c : cases) {
    std::vector<std::string> calls;
    auto target = [&](Kind kind, std::string name) -> std::function<void()> {
      // An empty function is how a target that does not exist yet is represented.
      if (kind == kAbsent) return {};
      // The kind and the name are copied because they are parameters that end when this lambda
      // returns; calls and config are taken by reference and outlive the push.
      return [&calls, kind, name, &config] {
        calls.push_back(name);
        (void)config->gv("width");  // targets read settings while the push runs
        if (kind == kThrows) throw std::runtime_error(name + " broke");
        // An int is not a std::exception, so it reaches the catch-all handler, which has no
        // message to print and reports an unknown failure.
        if (kind == kThrowsOther) throw 3;
      };
    };
    config->setPushTargets(target(c.renderer, "renderer"), target(c.editor, "editor"));
    ::testing::internal::CaptureStdout();
    EXPECT_NO_THROW(config->updateValues());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(calls, c.calls) << c.line;
  }
}

// Follows the settings through a run of user actions, checking at each step whether memory or the
// file holds the newer values.
TEST(Scenario, ImportThenChangelogSaveThenAccept) {
  ScratchDir dir;
  writeFile(kPath, qs::kDefaultConfigText);
  ::testing::internal::CaptureStdout();
  Config config;
  (void)::testing::internal::GetCapturedStdout();
  Targets t;
  t.attach(config);
  ::testing::internal::CaptureStdout();
  // Import: values change in memory at once, the file keeps the old ones.
  config.set("fontsize", I{30});
  config.set("useLatestName", true);
  // The default text is already in normal form, so the rewrite gives the same bytes and the two
  // imported values stay in memory only.
  config.remakeConfig();
  EXPECT_EQ(readFile(kPath), qs::kDefaultConfigText);
  EXPECT_EQ(config.gvInt("fontsize"), 30);
  // The changelog check box writes every current value, imported ones included.
  config.set("changelog", true);
  // A save takes all of memory, so the file gains three changes: key 0 at index 1, key 10 at 21
  // and key 11 at 23.
  config.saveConfig();
  EXPECT_EQ(readFile(kPath),
            defaultTextWith({{1, "changelog=True"}, {21, "useLatestName=True"}, {23, "fontsize=30"}}));
  // The settings editor's accept writes the file itself and reads it back.
  writeFile(kPath, defaultTextWith({{3, "width=1200"}}));
  // The new file is the default text apart from width, so reading it replaces the imported values
  // as well: fontsize goes from 30 back to 24 and changelog back to False.
  config.readConfig();
  // Three lines for the remake, the save and the read; the three set calls print nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Values updated\nValues updated\nValues updated\n");
  EXPECT_EQ(config.gvInt("width"), 1200);
  EXPECT_EQ(config.gvInt("fontsize"), 24);
  EXPECT_FALSE(config.gvBool("changelog"));
  EXPECT_EQ(t.renderer, 3);
}

}  // namespace
