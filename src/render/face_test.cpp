/*
 * Checks loading, metrics, glyph caching and UTF-8 decoding against the shipped font and small
 * hand-made inputs. The metrics are fixed numbers for two sizes, so a change in rounding or
 * hinting shows up as a different advance. Failure cases check the exception type, because
 * openFace chooses its fallback by it.
 */
#include "render/face.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "scratch_dir.h"

namespace qs {
namespace {

std::string shipped(const char* name) { return (testing::sourceDir() / "data" / name).string(); }

TEST(RenderFace, AdvancesAndMetricsOfTheGameFont) {
  // Whole-pixel advances as text measurement gives them, for two sizes.
  struct Case {
    int size;
    const char* text;
    std::vector<int> advances;
    int ascender;
  };
  const Case cases[] = {
      {24, "Hi. \xD0\x96\xD0\xB6", {16, 8, 8, 10, 24, 20}, 24},
      {30, "Hi. \xD0\x96\xD0\xB6", {20, 10, 10, 13, 30, 25}, 30},
  };
  for (const Case& c : cases) {
    const Face face(shipped("minecraft.ttf"), c.size);
    std::vector<int> got;
    // firstCodepoint does not report a length, so the step is derived from the value: U+0416 is
    // below 0x800 and takes two bytes. Case texts must keep to characters of three bytes or fewer.
    for (std::size_t i = 0; i < std::string(c.text).size();) {
      const std::string rest = std::string(c.text).substr(i);
      const char32_t cp = firstCodepoint(rest);
      got.push_back(face.advance(cp));
      i += cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
    }
    EXPECT_EQ(got, c.advances) << c.size;
    EXPECT_EQ(face.ascender(), c.ascender) << c.size;
  }
}

TEST(RenderFace, GlyphsAreCachedAndOutlinedThreePixelsWide) {
  const Face face(shipped("minecraft.ttf"), 24);
  const Glyph& a = face.glyph(U'H');
  // Equal addresses show that the second call returned the stored glyph and did not build another.
  EXPECT_EQ(&a, &face.glyph(U'H'));
  ASSERT_GT(a.fill.width, 0);
  // The outline reaches stroke-width pixels beyond the fill on each side.
  EXPECT_EQ(a.outline.left, a.fill.left - Face::kStrokeWidth);
  // Three pixels on each side make 6 in all. top counts upward from the baseline, so the outline's
  // is larger by 3.
  EXPECT_EQ(a.outline.width, a.fill.width + 2 * Face::kStrokeWidth);
  EXPECT_EQ(a.outline.top, a.fill.top + Face::kStrokeWidth);
  // A space has an advance but no ink.
  const Glyph& space = face.glyph(U' ');
  EXPECT_GT(space.advance, 0);
  EXPECT_TRUE(std::all_of(space.fill.coverage.begin(), space.fill.coverage.end(),
                          [](std::uint8_t v) { return v == 0; }));
}

TEST(RenderFace, LoadFailuresAreTold) {
  testing::ScratchDir dir(false);
  testing::writeFile(dir.data() / "notafont.ttf", "this is not a font");
  EXPECT_THROW(Face("data/nosuchfont.ttf", 24), FontFileError);
  EXPECT_THROW(Face("data/notafont.ttf", 24), FontFileError);
  // The font itself is good here, so the size alone causes the error.
  EXPECT_THROW(Face(shipped("minecraft.ttf"), 0), FaceError);
}

#ifndef _WIN32
// Liberation Sans is the Linux stand-in for Arial (platform_linux.cpp).
TEST(RenderFace, OpenFaceFallsBackToTheInstalledFile) {
  testing::ScratchDir dir(false);
  const auto face = openFace("data/arial.ttf", 24);
  EXPECT_EQ(face->familyName(), "Liberation Sans");
  EXPECT_EQ(face->size(), 24);
  EXPECT_THROW(openFace("data/nosuchfont.ttf", 24), FontFileError);
}
#endif

TEST(RenderFace, FirstCodepoint) {
  struct Case {
    std::string text;
    char32_t cp;
  };
  // D0 announces two bytes, so it fails when alone and when followed by 0x41, which lacks the
  // continuation bits. FF fits no lead-byte pattern.
  const Case cases[] = {
      {"", 0},
      {"a", U'a'},
      {"\xD0\x96", U'Ж'},
      {"\xE2\x82\xAC", U'€'},
      {"\xF0\x9F\x98\x80", U'\U0001F600'},
      {"\xD0", 0xFFFD},      // cut short
      {"\xD0\x41", 0xFFFD},  // bad continuation
      {"\xFF", 0xFFFD},
  };
  for (const Case& c : cases) EXPECT_EQ(firstCodepoint(c.text), c.cp) << c.text;
}

}  // namespace
}  // namespace qs
