// Checks the files shipped in data/ the way the program uses them: the three game faces load
// through FreeType and fontconfig under the family the windows ask for, hold the characters of
// the chat, stay crisp, stroke cleanly and differ from each other exactly as bold and italic
// should; the images are 8-bit RGBA on a transparent background; the changelog is UTF-8.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scratch_dir.h"

namespace {

constexpr char kFamily[] = "Minecraft Rus Regular";
constexpr int kSize = 24;  // the default font size: two screen pixels to each design pixel
constexpr int kDesignPixel = 2;
constexpr int kOutline = 3;  // the renderer's black outline, in pixels

constexpr char kRegular[] = "data/minecraft.ttf";
constexpr char kBold[] = "data/minecraftbold.ttf";
constexpr char kItalic[] = "data/minecraftitalic.ttf";

// What chat text is typed in: printable ASCII, the colour-code sign, Russian and a few marks.
std::vector<FT_ULong> chatCharacters() {
  std::vector<FT_ULong> chars;
  for (FT_ULong c = 0x21; c <= 0x7E; ++c) chars.push_back(c);
  for (FT_ULong c = 0x410; c <= 0x44F; ++c) chars.push_back(c);
  for (FT_ULong c : {0xA7, 0xAB, 0xBB, 0x401, 0x451, 0x2014, 0x2116}) chars.push_back(c);
  return chars;
}

class FreeType {
 public:
  FreeType() { EXPECT_EQ(FT_Init_FreeType(&lib_), 0); }
  ~FreeType() { FT_Done_FreeType(lib_); }
  FreeType(const FreeType&) = delete;
  FreeType& operator=(const FreeType&) = delete;
  FT_Library get() const { return lib_; }

 private:
  FT_Library lib_ = nullptr;
};

struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

FacePtr openFace(FT_Library lib, const char* path) {
  FT_Face face = nullptr;
  if (FT_New_Face(lib, path, 0, &face) != 0) return nullptr;
  if (FT_Set_Pixel_Sizes(face, 0, kSize) != 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  return FacePtr(face);
}

// A rendered glyph as coverage by absolute pixel (x to the right of the pen, y up from the
// baseline), with the advance in whole pixels.
struct Rendered {
  std::map<std::pair<int, int>, int> coverage;
  long advance = 0;
};

Rendered render(FT_Face face, FT_ULong c) {
  Rendered out;
  const FT_UInt index = FT_Get_Char_Index(face, c);
  EXPECT_NE(index, 0u) << "U+" << std::hex << c;
  EXPECT_EQ(FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_RENDER), 0);
  const FT_Bitmap& bm = face->glyph->bitmap;
  for (unsigned r = 0; r < bm.rows; ++r) {
    for (unsigned col = 0; col < bm.width; ++col) {
      const int v = bm.buffer[r * bm.pitch + col];
      if (v) out.coverage[{face->glyph->bitmap_left + int(col), face->glyph->bitmap_top - 1 - int(r)}] = v;
    }
  }
  out.advance = face->glyph->advance.x >> 6;
  EXPECT_EQ(face->glyph->advance.x % 64, 0) << "U+" << std::hex << c;
  return out;
}

std::string hexName(FT_ULong c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04lX", c);
  return buf;
}

class AssetsTest : public ::testing::Test {
 protected:
  qs::testing::ScratchDir scratch_;
  FreeType ft_;
};

struct FaceCase {
  const char* path;
  const char* style;
  bool bold;
  bool italic;
};

const FaceCase kFaces[] = {
    {kRegular, "Regular", false, false},
    {kBold, "Bold", true, false},
    {kItalic, "Italic", false, true},
};

TEST_F(AssetsTest, FacesAnswerToTheGameFamilyWithTheirStyle) {
  for (const FaceCase& fc : kFaces) {
    SCOPED_TRACE(fc.path);
    FacePtr face = openFace(ft_.get(), fc.path);
    ASSERT_TRUE(face);
    EXPECT_TRUE(FT_IS_SCALABLE(face.get()));
    EXPECT_STREQ(face->family_name, kFamily);
    EXPECT_STREQ(face->style_name, fc.style);
    EXPECT_EQ((face->style_flags & FT_STYLE_FLAG_BOLD) != 0, fc.bold);
    EXPECT_EQ((face->style_flags & FT_STYLE_FLAG_ITALIC) != 0, fc.italic);

    // The windows register the file through fontconfig and ask for the family by name.
    int count = 0;
    FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(fc.path), 0, nullptr, &count);
    ASSERT_NE(pattern, nullptr);
    FcChar8* family = nullptr;
    EXPECT_EQ(FcPatternGetString(pattern, FC_FAMILY, 0, &family), FcResultMatch);
    EXPECT_STREQ(reinterpret_cast<const char*>(family), kFamily);
    FcPatternDestroy(pattern);
  }
}

TEST_F(AssetsTest, EveryChatCharacterHasAClockwiseOutlineThatStrokesCleanly) {
  FT_Stroker stroker = nullptr;
  ASSERT_EQ(FT_Stroker_New(ft_.get(), &stroker), 0);
  FT_Stroker_Set(stroker, kOutline * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
  for (const FaceCase& fc : kFaces) {
    FacePtr face = openFace(ft_.get(), fc.path);
    ASSERT_TRUE(face) << fc.path;
    for (FT_ULong c : chatCharacters()) {
      SCOPED_TRACE(std::string(fc.path) + " " + hexName(c));
      const FT_UInt index = FT_Get_Char_Index(face.get(), c);
      ASSERT_NE(index, 0u);
      ASSERT_EQ(FT_Load_Glyph(face.get(), index, FT_LOAD_NO_BITMAP), 0);
      const FT_Outline& outline = face->glyph->outline;
      ASSERT_GT(outline.n_points, 0);
      // Outer contours clockwise: the stroker's "outside" border and the non-zero fill rely on it.
      EXPECT_EQ(FT_Outline_Get_Orientation(const_cast<FT_Outline*>(&outline)), FT_ORIENTATION_TRUETYPE);
      FT_BBox fill;
      FT_Outline_Get_BBox(const_cast<FT_Outline*>(&outline), &fill);

      FT_Glyph glyph = nullptr;
      ASSERT_EQ(FT_Get_Glyph(face->glyph, &glyph), 0);
      ASSERT_EQ(FT_Glyph_Stroke(&glyph, stroker, 1), 0);
      FT_BBox stroked;
      FT_Outline_Get_BBox(&reinterpret_cast<FT_OutlineGlyph>(glyph)->outline, &stroked);
      // A round stroke reaches exactly the outline width past the ink on every side.
      const double tolerance = 1.0 / 64;
      EXPECT_NEAR((fill.xMin - stroked.xMin) / 64.0, kOutline, tolerance);
      EXPECT_NEAR((stroked.xMax - fill.xMax) / 64.0, kOutline, tolerance);
      EXPECT_NEAR((fill.yMin - stroked.yMin) / 64.0, kOutline, tolerance);
      EXPECT_NEAR((stroked.yMax - fill.yMax) / 64.0, kOutline, tolerance);
      EXPECT_EQ(FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1), 0);
      FT_Done_Glyph(glyph);
    }
  }
  FT_Stroker_Done(stroker);
}

TEST_F(AssetsTest, RegularAndBoldAreCrispAtTheDefaultSize) {
  for (const char* path : {kRegular, kBold}) {
    FacePtr face = openFace(ft_.get(), path);
    ASSERT_TRUE(face) << path;
    for (FT_ULong c : chatCharacters()) {
      const Rendered g = render(face.get(), c);
      EXPECT_FALSE(g.coverage.empty()) << path << " " << hexName(c);
      for (const auto& [at, v] : g.coverage) {
        ASSERT_EQ(v, 255) << path << " " << hexName(c) << " at " << at.first << "," << at.second;
      }
    }
  }
}

TEST_F(AssetsTest, BoldIsRegularDrawnAgainOnePixelToTheRight) {
  FacePtr regular = openFace(ft_.get(), kRegular);
  FacePtr bold = openFace(ft_.get(), kBold);
  ASSERT_TRUE(regular && bold);
  for (FT_ULong c : chatCharacters()) {
    SCOPED_TRACE(hexName(c));
    const Rendered r = render(regular.get(), c);
    const Rendered b = render(bold.get(), c);
    EXPECT_EQ(b.advance, r.advance + kDesignPixel);
    std::set<std::pair<int, int>> expected, got;
    for (const auto& [at, v] : r.coverage) {
      for (int dx = 0; dx <= kDesignPixel; ++dx) expected.insert({at.first + dx, at.second});
    }
    for (const auto& [at, v] : b.coverage) got.insert(at);
    EXPECT_EQ(got, expected);
  }
}

TEST_F(AssetsTest, ItalicIsRegularSlantedByOneEighth) {
  FacePtr regular = openFace(ft_.get(), kRegular);
  FacePtr italic = openFace(ft_.get(), kItalic);
  ASSERT_TRUE(regular && italic);
  for (FT_ULong c : chatCharacters()) {
    SCOPED_TRACE(hexName(c));
    const Rendered r = render(regular.get(), c);
    const Rendered i = render(italic.get(), c);
    EXPECT_EQ(i.advance, r.advance);
    // Row by row the ink keeps its amount and moves right by an eighth of its height.
    std::map<int, std::pair<double, double>> rowR, rowI;  // row -> (ink, x moment)
    for (const auto& [at, v] : r.coverage) {
      rowR[at.second].first += v;
      rowR[at.second].second += v * (at.first + 0.5);
    }
    for (const auto& [at, v] : i.coverage) {
      rowI[at.second].first += v;
      rowI[at.second].second += v * (at.first + 0.5);
    }
    ASSERT_EQ(rowR.size(), rowI.size());
    for (const auto& [y, ink] : rowR) {
      ASSERT_TRUE(rowI.count(y)) << "row " << y;
      const auto& [inkI, momentI] = rowI[y];
      EXPECT_NEAR(inkI, ink.first, 0.02 * ink.first) << "row " << y;
      const double shift = momentI / inkI - ink.second / ink.first;
      EXPECT_NEAR(shift, (y + 0.5) / 8.0, 0.05) << "row " << y;
    }
  }
}

// The whole image as RGBA, with the file's own header fields.
struct Png {
  int width = 0, height = 0, bitDepth = 0, colourType = 0;
  std::vector<std::uint8_t> rgba;
};

Png readPng(const std::string& path) {
  Png out;
  const std::string bytes = qs::testing::readFile(path);
  // The header as written, before any conversion: width, height, bit depth, colour type.
  if (bytes.size() < 33 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return out;
  auto be32 = [&](std::size_t at) {
    return int((std::uint8_t(bytes[at]) << 24) | (std::uint8_t(bytes[at + 1]) << 16) |
               (std::uint8_t(bytes[at + 2]) << 8) | std::uint8_t(bytes[at + 3]));
  };
  out.width = be32(16);
  out.height = be32(20);
  out.bitDepth = std::uint8_t(bytes[24]);
  out.colourType = std::uint8_t(bytes[25]);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
  image.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) out.rgba.clear();
  return out;
}

TEST_F(AssetsTest, ImagesAreEightBitRgbaOnATransparentBackground) {
  struct Case {
    const char* path;
    int width, height;
  };
  const Case cases[] = {
      {"data/fhlogo.png", 800, 200},
      {"data/icon.png", 64, 64},
      {"data/icon2.png", 64, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Png png = readPng(c.path);
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
    // The watermark fade needs exactly four channels in the file itself.
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_RGB_ALPHA);
    ASSERT_EQ(png.rgba.size(), std::size_t(c.width) * c.height * 4);
    std::size_t clear = 0, opaque = 0;
    for (std::size_t i = 3; i < png.rgba.size(); i += 4) {
      clear += png.rgba[i] == 0;
      opaque += png.rgba[i] == 255;
    }
    EXPECT_EQ(png.rgba[3], 0) << "the corner is background";
    EXPECT_GT(clear, 0u);
    EXPECT_GT(opaque, 0u);
  }
}

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool validUtf8(const std::string& bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = std::uint8_t(bytes[i]);
    int extra;
    std::uint32_t cp;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07;
    } else {
      return false;
    }
    if (i + extra >= bytes.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto n = std::uint8_t(bytes[i + k]);
      if ((n & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (n & 0x3F);
    }
    static const std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

TEST_F(AssetsTest, ChangelogIsUtf8TextOfThisVersion) {
  const std::string text = qs::testing::readFile("data/changelog.txt");
  EXPECT_TRUE(validUtf8(text));
  EXPECT_NE(text.rfind("\xEF\xBB\xBF", 0), 0u) << "a byte-order mark would show in the window";
  EXPECT_NE(text.find("0.81"), std::string::npos);
}

}  // namespace
