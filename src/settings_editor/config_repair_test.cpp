/*
 * Runs the settings file's test, repair and reading on real files and compares the resulting
 * bytes, outcomes, value lists and printed text. The fixture makes a fresh process-wide config for
 * each test, whose baseVals supply the expected keys and kinds. fileWith builds most table inputs
 * by patching lines of the default text, so that a case names just the lines that differ.
 * updateInfo is tested apart from the repair, on files the repair has not touched.
 */
#include "settings_editor/config_repair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "settings/config.h"

namespace qs {
namespace {

using testing::readFile;
using testing::ScratchDir;
using testing::writeFile;

const std::string kNotice = "Config has been changed because of some errors\n";

// Needs every line of the default text, the last included, to end in CR LF, because pos = end + 2
// relies on finding one.
std::vector<std::string> defaultLines() {
  std::vector<std::string> lines;
  std::string text = kDefaultConfigText;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto end = text.find("\r\n", pos);
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// The default lines with some replaced (or, for index == size, appended), joined by `eol`;
// the last line gets `eol` too unless `lastEnded` is false.
std::string fileWith(std::vector<std::pair<std::size_t, std::string>> changes,
                     const std::string& eol = "\r\n", bool lastEnded = true, std::size_t keep = 28) {
  auto lines = defaultLines();
  // The cut to keep lines comes first, so a change at index 28 or 29 adds lines to the default 28.
  lines.resize(keep);
  for (auto& [i, text] : changes) {
    if (i >= lines.size()) lines.resize(i + 1);
    lines[i] = text;
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    // An empty last line still gets its end, which is what makes {29, ""} a 30th line.
    if (i + 1 < lines.size() || lastEnded) out += eol;
  }
  return out;
}

struct RepairCase {
  const char* name;
  std::string input;
  std::string expected;  // file bytes afterwards
  RepairOutcome outcome;
  // Empty for kReplaced as well as kPassed, since the notice goes with a repair alone.
  std::string printed;
};

class RepairTest : public ::testing::Test {
 protected:
  // checkFileValidity() without arguments reads config->baseVals(), so config must exist before
  // the test body runs.
  void SetUp() override { config = std::make_unique<Config>(); }
  void TearDown() override { config.reset(); }
  // Not used by name: as a member it is built before SetUp and destroyed after TearDown, so it
  // spans the whole test.
  ScratchDir dir_;
};

TEST_F(RepairTest, TableOfFiles) {
  const std::string def = kDefaultConfigText;
  const std::vector<RepairCase> cases = {
      {"default text passes", def, def, RepairOutcome::kPassed, ""},
      {"wrong key case", fileWith({{3, "Width=900"}}), fileWith({{3, "width=900"}}), RepairOutcome::kRepaired,
       kNotice},
      {"blanks round = on a flag", fileWith({{1, "changelog = True"}}), def, RepairOutcome::kRepaired,
       kNotice},
      {"blanks round = on a number keep the value", fileWith({{3, "width = 1000"}}),
       fileWith({{3, "width= 1000"}}), RepairOutcome::kRepaired, kNotice},
      {"flag lower case", fileWith({{1, "changelog=true"}}), def, RepairOutcome::kRepaired, kNotice},
      {"flag digit", fileWith({{1, "changelog=1"}}), def, RepairOutcome::kRepaired, kNotice},
      {"flag empty", fileWith({{1, "changelog="}}), def, RepairOutcome::kRepaired, kNotice},
      {"fraction", fileWith({{7, "x=4.5"}}), def, RepairOutcome::kRepaired, kNotice},
      {"hexadecimal", fileWith({{7, "x=0x10"}}), def, RepairOutcome::kRepaired, kNotice},
      {"empty number", fileWith({{7, "x="}}), def, RepairOutcome::kRepaired, kNotice},
      {"minus then blank", fileWith({{7, "x=- 5"}}), def, RepairOutcome::kRepaired, kNotice},
      {"double underscore", fileWith({{7, "x=1__0"}}), def, RepairOutcome::kRepaired, kNotice},
      {"a number beyond 64 bits", fileWith({{3, "width=99999999999999999999"}}), def, RepairOutcome::kRepaired,
       kNotice},
      {"the largest 64-bit number stays", fileWith({{3, "width=9223372036854775807"}}),
       fileWith({{3, "width=9223372036854775807"}}), RepairOutcome::kPassed, ""},
      {"sound integer texts stay",
       fileWith({{7, "x=-5"},
                 {9, "y=+47"},
                 {11, "linespacing=1_000"},
                 {13, "xmax= 47 "},
                 {25, "xcorrection=0047"}}),
       fileWith({{7, "x=-5"},
                 {9, "y=+47"},
                 {11, "linespacing=1_000"},
                 {13, "xmax= 47 "},
                 {25, "xcorrection=0047"}}),
       RepairOutcome::kPassed, ""},
      {"wrong key and wrong kind", fileWith({{3, "abc=True"}}), def, RepairOutcome::kRepaired, kNotice},
      // From the first repair on value lines are rebuilt with CR LF; earlier ones and comments are copied.
      {"LF file repaired from line 7", fileWith({{7, "x=abc"}, {9, "y= 5"}}, "\n"), fileWith({{9, "y= 5"}}),
       RepairOutcome::kRepaired, kNotice},
      {"last comment without line end stays so", fileWith({{3, "width=q"}, {28, "# note"}}, "\n", false),
       fileWith({{28, "# note"}}, "\r\n", false), RepairOutcome::kRepaired, kNotice},
      {"last value line gets a line end", fileWith({{27, "lightOverwriting=yes"}}, "\r\n", false), def,
       RepairOutcome::kRepaired, kNotice},
      {"CR-only file that needs no repair is left alone", fileWith({}, "\r"), fileWith({}, "\r"),
       RepairOutcome::kPassed, ""},
      {"29 lines pass", fileWith({{28, "anything = at all"}}), fileWith({{28, "anything = at all"}}),
       RepairOutcome::kPassed, ""},
      {"30 lines are replaced", fileWith({{28, "#"}, {29, ""}}), def, RepairOutcome::kReplaced, ""},
      {"empty file passes", "", "", RepairOutcome::kPassed, ""},
      {"20 sound lines pass", fileWith({}, "\r\n", true, 20), fileWith({}, "\r\n", true, 20),
       RepairOutcome::kPassed, ""},
      {"comment lines hold anything", fileWith({{0, ""}, {2, "a=b=c"}}), fileWith({{0, ""}, {2, "a=b=c"}}),
       RepairOutcome::kPassed, ""},
      {"blank value line", fileWith({{5, ""}}), def, RepairOutcome::kReplaced, ""},
      {"two = in a value line", fileWith({{5, "a=b=c"}}), def, RepairOutcome::kReplaced, ""},
      {"no = after an earlier repair still replaces", fileWith({{3, "Width=900"}, {5, "height700"}}), def,
       RepairOutcome::kReplaced, ""},
      {"not UTF-8", fileWith({{0, "# \xff\xfe"}}), def, RepairOutcome::kReplaced, ""},
      {"byte-order mark on a comment line passes", "\xEF\xBB\xBF" + def, "\xEF\xBB\xBF" + def,
       RepairOutcome::kPassed, ""},
  };
  // All cases share one path, so each writes its input first and nothing carries over from the
  // case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(kConfigPath, c.input);
    std::ostringstream out;
    EXPECT_EQ(checkFileValidity(kConfigPath, config->baseVals(), kDefaultConfigText, out), c.outcome);
    EXPECT_EQ(readFile(kConfigPath), c.expected);
    EXPECT_EQ(out.str(), c.printed);
  }
}

// Uses the overload without arguments, which prints to standard output, hence the capture; a
// default text written for a missing file brings no notice.
TEST_F(RepairTest, MissingFileAndFolderAreCreated) {
  std::filesystem::remove_all("data");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(checkFileValidity(), RepairOutcome::kReplaced);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(readFile(kConfigPath), kDefaultConfigText);
}

// The failure to make the folder is swallowed in createNewConfig, the write then throws, and
// checkFileValidity turns that into kWriteFailed and one printed line.
TEST_F(RepairTest, UnwritablePlaceIsReportedNotThrown) {
  // A plain file where the folder should be: nothing can be created below it, not even by root.
  writeFile("blocked", "x");
  std::ostringstream out;
  EXPECT_EQ(checkFileValidity("blocked/config.txt", config->baseVals(), kDefaultConfigText, out),
            RepairOutcome::kWriteFailed);
  EXPECT_EQ(readFile("blocked"), "x");
  // rfind with position 0 tests for a prefix; the rest is the exception's own text and is not
  // compared.
  EXPECT_EQ(out.str().rfind("Config could not be written: ", 0), 0u) << out.str();
}

// A throw must leave the settings read before it, so values is compared in the throwing cases too.
TEST_F(RepairTest, UpdateInfoReadsValueTexts) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> values;
    bool throws;
  };
  const std::vector<std::string> defaults = {"False", "900",   "700",   "47",    "50", "10", "1647",
                                             "False", "False", "False", "False", "24", "0",  "False"};
  auto with = [&](std::size_t i, std::string v) {
    auto out = defaults;
    out[i] = std::move(v);
    return out;
  };
  std::vector<std::string> firstTen(defaults.begin(), defaults.begin() + 10);
  firstTen.resize(14, "0");
  const std::vector<Case> cases = {
      {"default", kDefaultConfigText, defaults, false},
      {"blank kept", fileWith({{3, "width= 900"}}), with(1, " 900"), false},
      {"second field only", fileWith({{5, "height=b=c"}}), with(2, "b"), false},
      {"empty file", "", std::vector<std::string>(14, "0"), true},
      {"20 lines", fileWith({}, "\r\n", true, 20), firstTen, true},
      {"no = on a value line", fileWith({{27, "lightOverwriting"}}), with(13, "0"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(kConfigPath, c.file);
    std::vector<std::string> info, values;
    if (c.throws) {
      EXPECT_THROW(updateInfo(kConfigPath, 14, kDefaultConfigText, info, values), ConfigInfoError);
    } else {
      EXPECT_NO_THROW(updateInfo(kConfigPath, 14, kDefaultConfigText, info, values));
    }
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(readFile(kConfigPath), c.file) << "reading never writes an existing file";
  }
}

// updateInfo returns before it clears info or refills values, so both lists keep what the caller
// had.
TEST_F(RepairTest, UpdateInfoOnMissingFileWritesDefaultAndKeepsLists) {
  std::vector<std::string> info = {"old"}, values = {"v"};
  updateInfo(kConfigPath, 14, kDefaultConfigText, info, values);
  EXPECT_EQ(info, std::vector<std::string>{"old"});
  EXPECT_EQ(values, std::vector<std::string>{"v"});
  EXPECT_EQ(readFile(kConfigPath), kDefaultConfigText);
}

}  // namespace
}  // namespace qs
