#include "render/draw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qs {
namespace {

Image filled(int w, int h, std::vector<std::uint8_t> pixel) {
  Image img{w, h, static_cast<int>(pixel.size()), {}};
  img.pixels.resize(static_cast<std::size_t>(w) * h * pixel.size());
  for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = pixel[i % pixel.size()];
  return img;
}

std::vector<std::uint8_t> pixelAt(const Image& img, int x, int y) {
  const std::uint8_t* p = img.row(y) + static_cast<std::size_t>(x) * img.channels;
  return {p, p + img.channels};
}

TEST(RenderBlend, OneCoveragePixel) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> under;
    int coverage;
    Rgb ink;
    std::vector<std::uint8_t> expected;
  };
  const std::vector<Case> cases = {
      {"no coverage keeps the pixel", {100, 50, 20}, 0, {200, 10, 250}, {100, 50, 20}},
      {"full coverage is the ink", {100, 50, 20}, 255, {200, 10, 250}, {200, 10, 250}},
      // (100*127 + 200*128) / 255 = 150.2 -> 150; (20*127 + 250*128)/255 = 135.4 -> 135
      {"half coverage rounds", {100, 50, 20}, 128, {200, 10, 250}, {150, 30, 135}},
      {"alpha blends toward opaque", {100, 50, 20, 128}, 64, {200, 10, 250}, {125, 40, 78, 160}},
      {"a transparent pixel takes the ink's colour",
       {100, 50, 20, 0},
       64,
       {200, 10, 250},
       {200, 10, 250, 64}},
      {"a transparent pixel without coverage stays", {100, 50, 20, 0}, 0, {200, 10, 250}, {100, 50, 20, 0}},
  };
  for (const Case& c : cases) {
    Image img = filled(1, 1, c.under);
    GlyphBitmap bm{0, 0, 1, 1, {static_cast<std::uint8_t>(c.coverage)}};
    blendCoverage(img, bm, 0, 0, c.ink);
    EXPECT_EQ(pixelAt(img, 0, 0), c.expected) << c.name;
  }
}

// One character cell of 12 x 4 pixels: a coverage bitmap of 3 x 2 pasted at each offset,
// shown as '.' (untouched), '#' (full) and '+' (partial), so clipping at every edge shows.
std::string grid(const Image& img) {
  std::string out;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const int v = img.row(y)[x * 3];
      out += v == 0 ? '.' : v == 255 ? '#' : '+';
    }
    out += '\n';
  }
  return out;
}

TEST(RenderBlend, ClipsAtEveryEdge) {
  const GlyphBitmap bm{0, 0, 3, 2, {255, 128, 255, 255, 255, 128}};
  struct Case {
    int x, y;
    const char* expected;
  };
  const Case cases[] = {
      {0, 0, "#+#.........\n##+.........\n............\n............\n"},
      {-1, -1, "#+..........\n............\n............\n............\n"},
      {10, 3, "............\n............\n............\n..........#+\n"},
      {11, 1, "............\n...........#\n...........#\n............\n"},
      {12, 0, "............\n............\n............\n............\n"},
      {-3, 0, "............\n............\n............\n............\n"},
  };
  for (const Case& c : cases) {
    Image img = filled(12, 4, {0, 0, 0});
    blendCoverage(img, bm, c.x, c.y, {255, 255, 255});
    EXPECT_EQ(grid(img), c.expected) << c.x << "," << c.y;
  }
}

TEST(RenderDraw, OutlineFirstThenFill) {
  // The outline covers a 3 x 1 strip, the fill its middle pixel over it.
  Glyph g;
  g.outline = {-1, 0, 3, 1, {255, 255, 255}};
  g.fill = {0, 0, 1, 1, {255}};
  Image img = filled(5, 3, {9, 9, 9});
  drawCharacter(img, g, 1, 2, 1, {1, 2, 3});  // baseline at row 2
  EXPECT_EQ(pixelAt(img, 1, 2), (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(pixelAt(img, 2, 2), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(pixelAt(img, 3, 2), (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(pixelAt(img, 2, 1), (std::vector<std::uint8_t>{9, 9, 9}));
}

TEST(RenderDraw, SetPixelIsClippedAndOpaque) {
  Image img = filled(2, 2, {1, 2, 3, 0});
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 2}}) setPixel(img, x, y, {7, 8, 9});
  EXPECT_EQ(img.pixels, filled(2, 2, {1, 2, 3, 0}).pixels);
  setPixel(img, 1, 1, {7, 8, 9});
  EXPECT_EQ(pixelAt(img, 1, 1), (std::vector<std::uint8_t>{7, 8, 9, 255}));
}

TEST(RenderWatermark, FadeKeepsTransparentPixels) {
  struct Case {
    std::vector<std::uint8_t> in, out;
  };
  const Case cases[] = {
      {{12, 34, 56, 0}, {12, 34, 56, 0}},
      {{12, 34, 56, 1}, {12, 34, 56, 10}},
      {{12, 34, 56, 255}, {12, 34, 56, 10}},
      {{0, 0, 0, 9}, {0, 0, 0, 10}},
  };
  for (const Case& c : cases) {
    Image img = filled(1, 1, c.in);
    fadeWatermark(img);
    EXPECT_EQ(img.pixels, c.out);
  }
  Image rgb = filled(1, 1, {1, 2, 3});
  EXPECT_THROW(fadeWatermark(rgb), std::invalid_argument);
}

TEST(RenderWatermark, Placement) {
  struct Case {
    int w, h, wmw, wmh;
    WatermarkPlacement expected;
  };
  const Case cases[] = {
      {1920, 1080, 400, 100, {384, 96, 768, 492}},
      {1925, 1080, 200, 100, {385, 192, 770, 444}},  // 192.5 rounds to the even 192
      {1927, 1080, 800, 200, {385, 96, 771, 492}},   // 385.4 to 385
      {1928, 1080, 800, 200, {386, 96, 771, 492}},   // 385.6 to 386; 96.5 to the even 96
      {2, 2, 800, 200, {0, 0, 1, 1}},                // too narrow: nothing to paste
  };
  for (const Case& c : cases) {
    const WatermarkPlacement p = placeWatermark(c.w, c.h, c.wmw, c.wmh);
    EXPECT_EQ((std::vector<int>{p.width, p.height, p.x, p.y}),
              (std::vector<int>{c.expected.width, c.expected.height, c.expected.x, c.expected.y}))
        << c.w << "x" << c.h;
  }
}

TEST(RenderWatermark, ResizeKeepsUniformImagesAndSameSize) {
  // A uniform faded image stays uniform through premultiply, both passes and un-premultiply.
  const Image uniform = filled(40, 10, {200, 100, 50, 10});
  const Image small = resizeBicubic(uniform, 7, 3);
  ASSERT_EQ(small.pixels.size(), 7u * 3 * 4);
  EXPECT_EQ(small.pixels, filled(7, 3, {204, 102, 51, 10}).pixels);  // colours held at 1/10 steps
  // The same size is an exact copy (no premultiplied round trip).
  Image odd = filled(3, 2, {201, 99, 7, 3});
  EXPECT_EQ(resizeBicubic(odd, 3, 2).pixels, odd.pixels);
  EXPECT_THROW(resizeBicubic(odd, 0, 2), std::invalid_argument);
}

TEST(RenderWatermark, PasteBlendsEveryChannelAndClips) {
  Image rgba = filled(3, 1, {100, 50, 20, 128});
  const Image mark = filled(2, 1, {200, 10, 250, 77});
  pasteWithAlpha(rgba, mark, 2, 0);  // only the first column lands
  EXPECT_EQ(pixelAt(rgba, 1, 0), (std::vector<std::uint8_t>{100, 50, 20, 128}));
  // (100*178 + 200*77)/255 = 130.2; (128*178 + 77*77)/255 = 112.6
  EXPECT_EQ(pixelAt(rgba, 2, 0), (std::vector<std::uint8_t>{130, 38, 89, 113}));
  Image rgb = filled(1, 1, {100, 50, 20});
  pasteWithAlpha(rgb, mark, -1, 0);
  EXPECT_EQ(pixelAt(rgb, 0, 0), (std::vector<std::uint8_t>{130, 38, 89}));
}

}  // namespace
}  // namespace qs
