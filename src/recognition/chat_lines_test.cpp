/*
 * Checks the chat line repair step by step and then as a whole: the single functions get hand-made
 * input, and the last test sends raw text through all of them. Where a test walks a table, a
 * failure prints the row's name. No state passes between tests, so their order doesn't matter.
 */
#include "recognition/chat_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qs::recognition {
namespace {

struct TextCase {
  const char* name;
  std::string in;
  std::string out;
};

// Groups of five go first and the rest of the run counts as one more: seven breaks are 5 + 2 and
// give two, eleven are 5 + 5 + 1 and give three.
TEST(CollapseLineBreaks, RunsShrinkToOneBreakPerFive) {
  const std::string marker = kLineBreakMarker;
  const TextCase cases[] = {
      {"single break stays", "a\nb", "a\nb"},
      {"two to five become one", "a\n\nb\n\n\nc\n\n\n\nd\n\n\n\n\ne", "a\nb\nc\nd\ne"},
      {"six become two", "a" + std::string(6, '\n') + "b", "a\n\nb"},
      {"ten become two", "a" + std::string(10, '\n') + "b", "a\n\nb"},
      {"eleven become three", "a" + std::string(11, '\n') + "b", "a\n\n\nb"},
      {"seven become two", std::string(7, '\n'), "\n\n"},
      {"engine's own marker is a break", "a" + marker + "b", "a\nb"},
      {"no breaks", "plain", "plain"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(collapseLineBreaks(c.in), c.out) << c.name;
}

TEST(SplitLines, EveryBreakEndsALine) {
  EXPECT_EQ(splitLines(""), std::vector<std::string>{""});
  // The outer parentheses keep the macro from taking the comma inside the braces as the end of its
  // argument.
  EXPECT_EQ(splitLines("a\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(splitLines("a\r\nb"), (std::vector<std::string>{"a\r", "b"}));
  EXPECT_EQ(splitLines("\n\n"), (std::vector<std::string>{"", "", ""}));
}

// The no-break space row is split into two literals because the hex escape would swallow the "c"
// after it as another digit. Its ";" falls in the fourth word only if both the tab and the
// no-break space separate words.
TEST(CheckColons, OnlyTheFirstSemicolonInTheFirstThreeWords) {
  const TextCase cases[] = {
      {"prefix and name", "[Admin] Steve; hello; there", "[Admin] Steve: hello; there"},
      {"fourth word untouched", "a b c d; e", "a b c d; e"},
      {"single word", "x;y;z", "x:y;z"},
      {"third word", "a b c; d", "a b c: d"},
      {"leading blanks give no empty words", "   a b c; d", "   a b c: d"},
      {"tabs and no-break spaces separate words",
       "a\tb\xC2\xA0"
       "c d;",
       "a\tb\xC2\xA0"
       "c d;"},
      {"Cyrillic name", "Стив; привет", "Стив: привет"},
      {"semicolon after three words", "Steve: hi there yo;", "Steve: hi there yo;"},
      {"empty line", "", ""},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.in);
  auto& same = checkColons(lines);
  EXPECT_EQ(&same, &lines);
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].out) << cases[i].name;
}

// Text ahead of the first message has a piece of its own, empty when there is none. An empty line
// still adds its space, hence the two after "yo".
TEST(SetLines, LinesWithAColonStartMessages) {
  EXPECT_EQ(setLines({"Steve: hi", "there", "Alex: yo", ""}),
            (std::vector<std::string>{"", "\nSteve: hi there ", "\nAlex: yo  "}));
  EXPECT_EQ(setLines({"hello world", "Steve: hi"}),
            (std::vector<std::string>{"hello world ", "\nSteve: hi "}));
  EXPECT_EQ(setLines({""}), std::vector<std::string>{" "});
}

// In the "both cases" row the S is the only letter outside the look-alike list, so it alone makes
// the whole line Latin.
TEST(OneScriptPerWord, LookAlikesTakeTheScriptOfTheirWord) {
  const TextCase cases[] = {
      {"Latin M in a Cyrillic name", "Mирон: привет", "Мирон: привет"},
      {"Latin look-alikes in a Cyrillic word", "xвaтaeт", "хватает"},
      {"Cyrillic look-alikes in a Latin word", "Stеvе: hеllо", "Steve: hello"},
      {"both cases", "НОТ ТНЕ ВЕST", "HOT THE BEST"},
      {"look-alikes only follow their line", "Steve: Тор КЕК ok", "Steve: Top KEK ok"},
      {"and a Cyrillic line", "Олег: у ТОР есть", "Олег: у ТОР есть"},
      {"Latin line, Cyrillic у and с", "go с me у ok", "go c me y ok"},
      {"each line by itself", "a у b\nв у г", "a y b\nв у г"},
      {"a line of look-alikes only stays", "Тор Мах", "Тор Мах"},
      {"digits are no letters", "Jack99 x 2 0О0", "Jack99 x 2 0O0"},
      {"signs end words", "Steve:привет,cокол", "Steve:привет,сокол"},
      {"a tie in a word changes nothing", "Wод", "Wод"},
      {"nor does a tie in a look-alike word's line", "dж Тор", "dж Тор"},
      {"the majority of the word wins", "Mосквa", "Москва"},
      {"letters without look-alikes are kept", "ёжик yes ЙЦУ", "ёжик yes ЙЦУ"},
      {"other scripts and broken bytes pass", "αβγ \xff x", "αβγ \xff x"},
      {"empty", "", ""},
      {"only breaks", "\n\n", "\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(oneScriptPerWord(c.in), c.out) << c.name;
}

// Eleven breaks shrink to three, which leave two empty lines between "a: b" and "c". Each of the
// three lines before "c" adds a space, so three spaces stand there.
TEST(ChatFromRecognised, WholeRepair) {
  const TextCase cases[] = {
      {"messages joined", "Steve: hi\nthere\n\n\nAlex: yo\n", "\nSteve: hi there \nAlex: yo  "},
      {"empty text", "", " "},
      {"first line without colon", "hello world\nSteve; hi", "hello world \nSteve: hi "},
      {"eleven breaks keep two empty lines", "a: b" + std::string(11, '\n') + "c", "\na: b   c "},
      {"one script per word in a joined message", "Mирон: вижу\nxижину", "\nМирон: вижу хижину "},
  };
  for (const auto& c : cases) EXPECT_EQ(chatFromRecognised(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace qs::recognition
