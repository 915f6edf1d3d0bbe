#include "render/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qs {
namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{254, 63, 63};

// A row from text, every character with the same feature and colour.
TagRow row(const std::string& text, const std::string& feature = "") {
  TagRow r;
  for (char c : text) r.push_back({std::string(1, c), "ffffff", feature});
  return r;
}

// Advances of 12 for every character and 6 for a space.
MetricsTable metricsFor(const TagTable& tags, Rgb color = kWhite) {
  MetricsTable m;
  for (const TagRow& r : tags) {
    m.emplace_back();
    for (const TagCell& c : r) m.back().push_back({c.ch == " " ? 6 : 12, color});
  }
  return m;
}

// Where each character went, as "ch@x,y" in drawing order.
std::vector<std::string> placements(const TagTable& tags, const Layout& l) {
  std::vector<std::string> out;
  for (const PlacedGlyph& g : l.glyphs)
    out.push_back(tags[g.row][g.col].ch + "@" + std::to_string(g.x) + "," + std::to_string(g.y));
  return out;
}

TEST(RenderLayout, WordPlacementCases) {
  // x 47, y 50, line advance 34; the row "aaaa bb" (first word ends at 54, at 48 without its
  // closing space; the second ends at 78, at 66 without its last letter).
  struct Case {
    const char* name;
    int tempmaxlen;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"space alone crosses (52)", 52, {"a@47,50", "a@59,50", "a@71,50", "a@83,50", "b@47,84", "b@59,84"}},
      {"word ends exactly at the limit (54)",
       54,
       {"a@47,50", "a@59,50", "a@71,50", "a@83,50", "b@47,84", "b@59,84"}},
      {"letters end exactly at the limit (48)",
       48,
       {"a@47,84", "a@59,84", "a@71,84", "a@83,84", " @95,84", "b@47,118", "b@59,118"}},
      {"everything fits (100)",
       100,
       {"a@47,50", "a@59,50", "a@71,50", "a@83,50", " @95,50", "b@101,50", "b@113,50"}},
      {"x at or right of the edge (0)",
       0,
       {"a@47,84", "a@59,84", "a@71,84", "a@83,84", " @95,84", "b@47,118", "b@59,118"}},
  };
  const TagTable tags = {row("aaaa bb")};
  for (const Case& c : cases) {
    const Layout l = layOut(tags, metricsFor(tags), {47, 50, 34, c.tempmaxlen});
    EXPECT_EQ(placements(tags, l), c.expected) << c.name;
  }
}

TEST(RenderLayout, RowsAndLines) {
  struct Case {
    const char* name;
    TagTable tags;
    int tempmaxlen;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"an empty row leaves an empty line", {row("a"), row(""), row("b")}, 100, {"a@10,5", "b@10,45"}},
      {"every row starts a new line", {row("ab"), row("c")}, 100, {"a@10,5", "b@22,5", "c@10,25"}},
      // The row's last letter alone crosses the limit: drawn where it was collected, and the
      // next row follows on the very next line.
      {"last letter of a row crosses the limit", {row("ab"), row("c")}, 20, {"a@10,5", "b@22,5", "c@10,25"}},
      {"a row ending in a space that crosses the limit keeps the space",
       {row("ab "), row("c")},
       26,
       {"a@10,5", "b@22,5", " @34,5", "c@10,25"}},
      {"a word longer than a line leaves that line empty",
       {row("abcdef")},
       30,
       {"a@10,25", "b@22,25", "c@34,25", "d@46,25", "e@58,25", "f@70,25"}},
      {"a run of spaces: each further space is a word",
       {row("a   b")},
       100,
       {"a@10,5", " @22,5", " @28,5", " @34,5", "b@40,5"}},
  };
  for (const Case& c : cases) {
    const Layout l = layOut(c.tags, metricsFor(c.tags), {10, 5, 20, c.tempmaxlen});
    EXPECT_EQ(placements(c.tags, l), c.expected) << c.name;
  }
}

TEST(RenderLayout, NegativeAdvanceMovesThePenLeft) {
  const TagTable tags = {row("abc")};
  MetricsTable m = {{{12, kWhite}, {-20, kWhite}, {12, kWhite}}};
  const Layout l = layOut(tags, m, {47, 50, 34, 1000});
  EXPECT_EQ(placements(tags, l), (std::vector<std::string>{"a@47,50", "b@59,50", "c@39,50"}));
}

TEST(RenderLayout, HugeSpacingNeverWrapsBackIntoTheImage) {
  // Advances and line steps near the largest settings the renderer accepts: the pen runs far
  // past the image and stays there, and an underline stays a bounded run.
  const int big = 1 << 29;
  TagTable tags = {row(std::string(40, 'a'), "underline"), row("b")};
  MetricsTable m = metricsFor(tags);
  for (auto& cell : m[0]) cell.advance = big;
  const Layout l = layOut(tags, m, {47, 50, big, 1 << 30});
  ASSERT_FALSE(l.glyphs.empty());
  EXPECT_EQ(l.glyphs[0].x, 47);
  for (const PlacedGlyph& g : l.glyphs) {
    EXPECT_GE(g.x, 47);
    EXPECT_GE(g.y, 50);
  }
  EXPECT_LE(l.overline.size(), std::size_t{1} << 22);
}

TEST(RenderLayout, MismatchedMetricsAreRefused) {
  const TagTable tags = {row("ab")};
  EXPECT_THROW(layOut(tags, {{{12, kWhite}}}, {0, 0, 10, 100}), std::invalid_argument);
}

std::vector<std::pair<int, int>> coords(const DecorationRun& run) {
  std::vector<std::pair<int, int>> out;
  for (const DecorationPoint& p : run) out.emplace_back(p.x, p.y);
  return out;
}

TEST(RenderDecoration, Runs) {
  struct Case {
    const char* name;
    const char* feature;
    int letlen, basex, basey;
    std::vector<std::pair<int, int>> expected;
  };
  std::vector<std::pair<int, int>> underline, overstrike;
  for (int x = 98; x <= 106; ++x) underline.emplace_back(x, 70);
  for (int x = 98; x <= 106; ++x) {
    overstrike.emplace_back(x, 90);
    overstrike.emplace_back(x, 91);
  }
  const std::vector<Case> cases = {
      {"underline", "underline", 5, 100, 0, underline},
      {"overstrike", "overstrike", 5, 100, 30, overstrike},
      {"underline letlen -3", "underline", -3, 100, 0, {{98, 70}}},
      {"overstrike letlen -3", "overstrike", -3, 100, 0, {{98, 60}, {98, 61}}},
      {"underline letlen -4", "underline", -4, 100, 0, {}},
      {"overstrike letlen -9", "overstrike", -9, 100, 0, {}},
      {"bold", "bold", 5, 100, 0, {}},
      {"italic", "italic", 5, 100, 0, {}},
      {"no feature", "", 5, 100, 0, {}},
      {"capital Underline", "Underline", 5, 100, 0, {}},
  };
  for (const Case& c : cases) {
    const DecorationRun run = decorationRun(c.feature, c.letlen, c.basex, c.basey, 50, kRed);
    EXPECT_EQ(coords(run), c.expected) << c.name;
    for (const DecorationPoint& p : run) EXPECT_EQ(p.color, kRed) << c.name;
  }
}

TEST(RenderDecoration, FollowsTheCharactersWhereTheyAreDrawn) {
  struct Case {
    const char* name;
    TagTable tags;
    int tempmaxlen;
    std::vector<std::pair<int, int>> expected;  // first and last point
  };
  const std::vector<Case> cases = {
      // Advance 12: letlen 9, columns 45 to 57 on row 50 + 20.
      {"underline on the first line", {row("a", "underline")}, 100, {{45, 70}, {57, 70}}},
      // The word moves to the second line (prey 34): its underline follows it there.
      {"underline of a moved word", {row("aaaa", "underline")}, 30, {{45, 104}, {93, 104}}},
      {"strikethrough on the first line", {row("a", "overstrike")}, 100, {{45, 60}, {57, 61}}},
  };
  for (const Case& c : cases) {
    const Layout l = layOut(c.tags, metricsFor(c.tags, kRed), {47, 50, 34, c.tempmaxlen});
    ASSERT_FALSE(l.overline.empty()) << c.name;
    EXPECT_EQ(coords({l.overline.front(), l.overline.back()}), c.expected) << c.name;
    for (const DecorationPoint& p : l.overline) EXPECT_EQ(p.color, kRed) << c.name;
  }
}

TEST(RenderLayout, EffectiveLineWidth) {
  struct Case {
    int imageWidth, x, maxlen, expected;
  };
  const Case cases[] = {
      {1920, 47, 1600, 1600},  // the right limit lies inside the image
      {1000, 47, 1600, 953},   // the image's right edge comes first
      {1647, 47, 1600, 1600},  // exactly at the edge
      {40, 47, 1600, -7},      // x right of the edge
  };
  for (const Case& c : cases)
    EXPECT_EQ(effectiveLineWidth(c.imageWidth, c.x, c.maxlen), c.expected) << c.imageWidth;
}

}  // namespace
}  // namespace qs
