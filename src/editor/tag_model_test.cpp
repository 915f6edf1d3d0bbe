/*
 * Checks the tag model through tables of cases, without a widget. Most inputs end in a line break,
 * as the widget's text does, and many place an emoji in the text to catch code that confuses
 * columns with cell positions. The retag tests go through the whole path, from fromText to the
 * finished table, and compare it as strings made by picture. The later tests cover speaker names,
 * file names, directory line breaks and colour text, with values on both sides of each limit.
 */
#include "editor/tag_model.h"

#include <gtest/gtest.h>

namespace qs::editor {
namespace {

// Compact picture of a table: per row, the cells as "ch:colour:feature" joined by spaces.
std::vector<std::string> picture(const TagTable& t) {
  std::vector<std::string> out;
  for (const TagRow& row : t) {
    std::string line;
    for (const TagCell& c : row) {
      // Each cell adds at least its two colons, so an empty string here means the first cell of
      // the row.
      if (!line.empty()) line += ' ';
      line += c.ch + ":" + c.color + ":" + c.feature;
    }
    out.push_back(line);
  }
  return out;
}

const std::string kEmoji = "\xF0\x9F\x98\x80";              // U+1F600 as four bytes

TEST(TextLayout, LinesCellsAndColumns) {
  struct Case {
    const char* what;
    std::string text;
    // An inner list may be empty: a line without characters still counts as a line.
    std::vector<std::vector<int>> cols;  // per line, the column of each cell
    std::vector<int> columns;
  };
  const Case cases[] = {
      {"empty widget", "\n", {{}}, {0}},
      {"two lines of two", "ab\ncd\n", {{0, 1}, {0, 1}}, {2, 2}},
      {"last typed char a line break", "ab\n\n", {{0, 1}, {}}, {2, 0}},
      {"cyrillic counts one column each", "\xD0\x9F\xD1\x80\n", {{0, 1}}, {2}},
      {"emoji takes two columns", "a" + kEmoji + "b\n", {{0, 1, 3}}, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextLayout l = TextLayout::fromText(c.text);
    // Stops the test on a wrong line count, since the loop below indexes the expected lists by the
    // same y.
    ASSERT_EQ(l.lines.size(), c.cols.size());
    for (std::size_t y = 0; y < l.lines.size(); ++y) {
      std::vector<int> cols;
      for (const CharCell& cell : l.lines[y].cells) cols.push_back(cell.col);
      EXPECT_EQ(cols, c.cols[y]);
      EXPECT_EQ(l.lines[y].columns, c.columns[y]);
    }
  }
  // All four bytes must land in one cell, not one byte per cell.
  EXPECT_EQ(TextLayout::fromText("a" + kEmoji + "\n").lines[0].cells[1].ch, kEmoji);
}

TEST(TextRanges, ParsesFlatIndexLists) {
  EXPECT_EQ(rangesFromIndices({"1.0", "2.3", "4.1", "4.5"}),
            (std::vector<TextRange>{{1, 0, 2, 3}, {4, 1, 4, 5}}));
  // The unpaired 5.0 at the end has no partner and yields no range.
  EXPECT_EQ(rangesFromIndices({"1.0", "2.3", "5.0"}), (std::vector<TextRange>{{1, 0, 2, 3}}));
  EXPECT_EQ(rangesFromIndices({}), std::vector<TextRange>{});
  EXPECT_FALSE(parseIndex("end").has_value());
  EXPECT_FALSE(parseIndex("1.").has_value());
  EXPECT_EQ(parseIndex("12.34"), (std::pair{12, 34}));
}

TEST(TextRanges, ColumnSpanByLineKind) {
  const TextRange r{2, 3, 4, 5};
  struct Case {
    int y, lineColumns, start, end;
  } cases[] = {
      {2, 10, 3, 10},  // first line: to its end
      {3, 7, 0, 7},    // middle line: whole
      {4, 9, 0, 5},    // last line: from 0
  };
  for (auto c : cases) EXPECT_EQ(columnSpan(r, c.y, c.lineColumns), (std::pair{c.start, c.end})) << c.y;
  EXPECT_EQ(columnSpan({3, 2, 3, 6}, 3, 10), (std::pair{2, 6}));  // single line
}

TEST(TextRanges, CellSpanAroundWideCharacters) {
  // "a😀b": cells at columns 0, 1 (two wide) and 3.
  TextLine line = TextLayout::fromText("a" + kEmoji + "b\n").lines[0];
  // s and e are columns, first and last are cell positions. The span [3, 4) holds only "b", which
  // is cell 2 because the emoji before it fills two columns.
  struct Case {
    int s, e, first, last;
  } cases[] = {
      {0, 4, 0, 3}, {1, 3, 1, 2}, {3, 4, 2, 3},
      {0, 1, 0, 1}, {2, 3, 1, 2},  // only the emoji's second half: still the emoji's cell
      {4, 4, 3, 3},
  };
  for (auto c : cases) EXPECT_EQ(cellSpan(line, c.s, c.e), (std::pair{c.first, c.last})) << c.s << "-" << c.e;
}

// Short builders for the cases below; they differ only in the flag that picks which field of a
// cell the tag writes.
TagRanges colour(const std::string& name, std::vector<TextRange> r) { return {name, false, std::move(r)}; }
TagRanges feature(const std::string& name, std::vector<TextRange> r) { return {name, true, std::move(r)}; }

TEST(Retag, TableFromRangesInReadingOrder) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<TagRanges> tags;
    std::vector<std::string> rows;
  };
  // Order within tags matters: where two ranges overlap, the later entry must win in its field.
  // The whole-text case ends at 3.0 although the text has two rows, so it also checks that retag
  // stops at the last row.
  const Case cases[] = {
      {"no tags: all empty", "ab\n", {}, {"a:: b::"}},
      {"empty widget: one empty row", "\n", {colour("be0000", {{1, 0, 2, 0}})}, {""}},
      {"range ending at column 0 adds nothing to that line",
       "ab\ncd\n",
       {colour("be0000", {{1, 1, 2, 0}})},
       {"a:: b:be0000:", "c:: d::"}},
      {"range over a line break continues on the next line",
       "ab\ncd\n",
       {colour("be0000", {{1, 1, 2, 1}})},
       {"a:: b:be0000:", "c:be0000: d::"}},
      {"whole text to end", "ab\nc\n", {feature("bold", {{1, 0, 3, 0}})}, {"a::bold b::bold", "c::bold"}},
      {"middle lines whole",
       "ab\ncd\nef\n",
       {colour("000000", {{1, 1, 3, 1}})},
       {"a:: b:000000:", "c:000000: d:000000:", "e:000000: f::"}},
      {"later palette colour wins",
       "ab\n",
       {colour("be0000", {{1, 0, 1, 2}}), colour("000000", {{1, 1, 1, 2}})},
       {"a:be0000: b:000000:"}},
      {"custom tag wins over palette, later custom over earlier",
       "abc\n",
       {colour("be0000", {{1, 0, 1, 3}}), colour("000000", {{1, 0, 1, 3}}), colour("a1b2c3", {{1, 1, 1, 3}}),
        colour("FF8000", {{1, 2, 1, 3}})},
       {"a:000000: b:a1b2c3: c:FF8000:"}},
      {"later feature wins, colours and features independent",
       "ab\n",
       {colour("3f3f3f", {{1, 0, 1, 2}}), feature("bold", {{1, 0, 1, 2}}),
        feature("underline", {{1, 1, 1, 2}})},
       {"a:3f3f3f:bold b:3f3f3f:underline"}},
      {"several ranges of one tag",
       "abcd\n",
       {colour("be0000", {{1, 0, 1, 1}, {1, 2, 1, 3}})},
       {"a:be0000: b:: c:be0000: d::"}},
      {"colours after an emoji do not shift",
       "a" + kEmoji + "bc\n",
       {colour("be0000", {{1, 1, 1, 3}}), colour("000000", {{1, 3, 1, 4}})},
       {"a:: " + kEmoji + ":be0000: b:000000: c::"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(picture(retag(TextLayout::fromText(c.text), c.tags)), c.rows);
  }
}

TEST(Retag, WhiteFillOnlyWhereUncoloured) {
  // The empty middle line must stay an empty row, because filling colours existing cells and adds
  // none.
  TagTable t = retag(TextLayout::fromText("ab\n\nc\n"), {colour("be0000", {{1, 0, 1, 1}})});
  fillWhite(t);
  EXPECT_EQ(picture(t), (std::vector<std::string>{"a:be0000: b:ffffff:", "", "c:ffffff:"}));
}

TEST(SpeakerName, CellsBeforeFirstColon) {
  // The lambda returns the row by value, so it outlives the temporary table it is taken from.
  auto row = [](const std::string& s) { return retag(TextLayout::fromText(s + "\n"), {})[0]; };
  EXPECT_EQ(speakerNameLength(row("Steve: hi: there")), 5);
  EXPECT_EQ(speakerNameLength(row(":hi")), 0);
  EXPECT_EQ(speakerNameLength(row("no colon")), std::nullopt);
  // The emoji is one cell, so the name has length 2; counting toolkit columns would give 3.
  EXPECT_EQ(speakerNameLength(row(kEmoji + "x:y")), 2);
}

TEST(Texts, FileNameCut) {
  struct Case {
    // A std::string, because a plain C string would end at the first NUL; the two cases with NULs
    // pass their length explicitly for the same reason.
    std::string box;
    const char* name;
  } cases[] = {{"shot.png\n", "shot"},
               {"a.b.c\n", "a"},
               {"ab\ncd\n", "abcd"},
               {".\n", ""},
               {".png\n", ""},
               {"\n", ""},
               {"чат 1\n", "чат 1"},
               // A NUL (Ctrl+@, or pasted) would end the name early in every system call.
               {std::string("a\0b\0.png\n", 9), "ab"},
               {std::string("\0\n", 2), ""}};
  for (const auto& c : cases) EXPECT_EQ(cutFileName(c.box), c.name) << c.box;
}

TEST(Texts, DirectoryDisplayForm) {
  // "D:" counts 3 and each folder 11, so four folders reach 47 and the fifth would make 58. After
  // the break the count restarts at 11, four folders reach 44, and the ninth would make 55.
  const std::string ten =
      "D:/folder1234/folder1234/folder1234/folder1234/folder1234/folder1234/folder1234/"
      "folder1234/folder1234/folder1234";
  // Fifty characters and a slash count 51, over the limit even on a fresh line, so the break comes
  // before the very first part and again before "b".
  const std::string long50(50, 'x');
  struct Case {
    std::string path, form;
  } cases[] = {
      {"C:/Users/me/Pictures", "C:/Users/me/Pictures/"},
      {ten,
       "D:/folder1234/folder1234/folder1234/folder1234/\nfolder1234/folder1234/folder1234/folder1234/\n"
       "folder1234/folder1234/"},
      {"E:/" + std::string(46, 'a'), "E:/" + std::string(46, 'a') + "/"},
      {"E:/" + std::string(47, 'a'), "E:/\n" + std::string(47, 'a') + "/"},
      {long50 + "/b", "\n" + long50 + "/\nb/"},
      {"C:/", "C://"},
      {"", "/"},
      // 23 two-byte letters count as 23 characters.
      {"E:/" +
           [] {
             std::string s;
             // 46 letters with their slash bring the count to 3 + 47 = 50, so no break appears;
             // counting their 92 bytes would have forced one.
             for (int i = 0; i < 46; ++i) s += "я";
             return s;
           }(),
       "E:/" +
           [] {
             std::string s;
             for (int i = 0; i < 46; ++i) s += "я";
             return s;
           }() +
           "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(directoryDisplayForm(c.path), c.form) << c.path;
}

TEST(Texts, ColourTextAndHover) {
  struct Case {
    const char* text;
    const char* hover;
  } cases[] = {{"ff0000", "eb1414"}, {"808080", "6c6c6c"}, {"7f7f7f", "939393"},
               {"000000", "141414"}, {"ffffff", "ebebeb"}, {"FF8000", "eb6c14"}};
  // The pair 808080 and 7f7f7f sits on either side of the switch: 128 falls to 108 (6c), while 127
  // rises to 147 (93).
  for (auto c : cases) {
    auto rgb = parseColorText(c.text);
    // Must stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE(rgb) << c.text;
    EXPECT_EQ(hoverColor(*rgb), c.hover) << c.text;
  }
  // Two of these fail on length; the other three have six characters and fail on a digit, among
  // them the one with a line break inside.
  for (const char* bad : {"12345g", "12345", "1234567", "12\n456", "zzzzzz"})
    EXPECT_FALSE(parseColorText(bad)) << bad;
  // The values 0 and 10 need a leading zero to keep two digits per channel.
  EXPECT_EQ(hexDigits(0, 10, 255), "000aff");
}

}  // namespace
}  // namespace qs::editor
