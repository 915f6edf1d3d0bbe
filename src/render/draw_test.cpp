/*
 * Runs the pixel operations on tiny images and compares the resulting bytes with values worked out
 * by hand. Most images come from filled, which repeats one pixel value, so the expected result of
 * a blend is a single short vector. Clipping is checked by drawing over the edges and looking at
 * the whole picture, or at the neighbours that must stay as they were. The partial resize is
 * judged against the full resize instead of fixed numbers. No state passes from one test to the
 * next.
 */
#include "render/draw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qs {
namespace {

// The channel count comes from the length of pixel: three values make an RGB image, four an RGBA
// one. pixel must not be empty, since its size is the divisor of the modulo below.
Image filled(int w, int h, std::vector<std::uint8_t> pixel) {
  Image img{w, h, static_cast<int>(pixel.size()), {}};
  img.pixels.resize(static_cast<std::size_t>(w) * h * pixel.size());
  for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = pixel[i % pixel.size()];
  return img;
}

// Copies all channels, so a comparison on an RGBA image covers the alpha too. x and y are not
// checked and must lie inside the image.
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
  // For the 128-alpha case the alpha becomes (128*191 + 255*64)/255 = 159.9, so 160. At alpha 0
  // the plain formula would leave a mix with the invisible colour; the ink's colour is expected
  // whole instead, with the coverage 64 as the new alpha.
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
    // Left and top are 0 and the size is 1 x 1, so the single coverage value lands on the single
    // pixel.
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
      // The step of 3 ties this helper to RGB images. Reading the first channel is enough because
      // the test draws white on black.
      const int v = img.row(y)[x * 3];
      out += v == 0 ? '.' : v == 255 ? '#' : '+';
    }
    out += '\n';
  }
  return out;
}

TEST(RenderBlend, ClipsAtEveryEdge) {
  // The rows read "#+#" and "##+". They differ from each other and from their mirror images, so a
  // clip that drops the wrong row or column shows: at (-1, -1) the rest must be "#+", the last two
  // values of the second row.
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
  // With the pen at x = 2, left = -1 puts the strip on columns 1 to 3, and top = 0 puts it on the
  // baseline row, 1 + 1 = 2.
  g.outline = {-1, 0, 3, 1, {255, 255, 255}};
  g.fill = {0, 0, 1, 1, {255}};
  Image img = filled(5, 3, {9, 9, 9});
  drawCharacter(img, g, 1, 2, 1, {1, 2, 3});  // baseline at row 2
  EXPECT_EQ(pixelAt(img, 1, 2), (std::vector<std::uint8_t>{0, 0, 0}));
  // The middle pixel has full coverage in both bitmaps, so it would be black if the outline were
  // drawn after the fill.
  EXPECT_EQ(pixelAt(img, 2, 2), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(pixelAt(img, 3, 2), (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(pixelAt(img, 2, 1), (std::vector<std::uint8_t>{9, 9, 9}));
}

TEST(RenderDraw, SetPixelIsClippedAndOpaque) {
  Image img = filled(2, 2, {1, 2, 3, 0});
  // One step outside each of the four edges. The whole buffer is compared afterwards, because an
  // unclipped x = 2 on row 0 would land on the first pixel of row 1 and not outside the buffer.
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 2}}) setPixel(img, x, y, {7, 8, 9});
  EXPECT_EQ(img.pixels, filled(2, 2, {1, 2, 3, 0}).pixels);
  setPixel(img, 1, 1, {7, 8, 9});
  EXPECT_EQ(pixelAt(img, 1, 1), (std::vector<std::uint8_t>{7, 8, 9, 255}));
}

TEST(RenderWatermark, FadeKeepsTransparentPixels) {
  struct Case {
    std::vector<std::uint8_t> in, out;
  };
  // Alpha is set to 10, not scaled: 1 and 9 go up and 255 comes down. The colour bytes stay the
  // same in all cases.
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
  // The expected numbers follow a copy a fifth as wide as the screenshot, with the watermark's
  // proportions, centred. For the first case: 1920/5 = 384, 384*100/400 = 96, (1920-384)/2 = 768
  // and (1080-96)/2 = 492. The height is taken from the rounded width, as 385*100/200 = 192.5
  // shows.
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
  // At alpha 10 the premultiplied colour is a small whole number, so some precision is lost:
  // 200*10/255 = 7.8 is held as 8, which comes back as 8*255/10 = 204. Likewise 100 becomes 102
  // and 50 becomes 51.
  EXPECT_EQ(small.pixels, filled(7, 3, {204, 102, 51, 10}).pixels);  // colours held at 1/10 steps
  // The same size is an exact copy (no premultiplied round trip).
  Image odd = filled(3, 2, {201, 99, 7, 3});
  // The low alpha makes a hidden round trip visible: 201*3/255 = 2.4 would be held as 2 and come
  // back as 170.
  EXPECT_EQ(resizeBicubic(odd, 3, 2).pixels, odd.pixels);
  EXPECT_THROW(resizeBicubic(odd, 0, 2), std::invalid_argument);
}

TEST(RenderWatermark, APartOfTheCopyHasTheWholeCopysPixels) {
  // A watermark-like source: transparent surround, varied colours and alphas inside.
  Image src = filled(40, 10, {0, 0, 0, 0});
  for (int y = 2; y < 8; ++y)
    for (int x = 5; x < 35; ++x) {
      // The largest products are 34*7 = 238, 7*31 = 217 and 34*7 = 238, so no channel wraps. Alpha
      // switches between 10 and 200 among neighbours, which makes the result depend on the
      // premultiplied weights.
      std::uint8_t* p = src.row(y) + x * 4;
      p[0] = std::uint8_t(x * 7);
      p[1] = std::uint8_t(y * 31);
      p[2] = std::uint8_t(x * y);
      p[3] = std::uint8_t((x + y) % 3 == 0 ? 10 : 200);
    }
  struct Case {
    const char* name;
    int width, height;
    ImageRect part;
  };
  // Parts that touch the far edges end exactly on them, such as 70 + 20 = 90 and 20 + 5 = 25. A
  // copy size of 40 or 10 equals the source size in that direction.
  const Case cases[] = {
      {"shrunk, a middle part", 17, 6, {3, 1, 9, 4}},
      {"enlarged, the top-left pixel", 90, 25, {0, 0, 1, 1}},
      {"enlarged, the bottom-right corner", 90, 25, {70, 20, 20, 5}},
      {"enlarged, one whole row", 90, 25, {0, 12, 90, 1}},
      {"only the width changes", 23, 10, {4, 3, 11, 6}},
      {"only the height changes", 40, 31, {6, 9, 20, 13}},
      {"the same size", 40, 10, {30, 4, 10, 6}},
      {"the whole copy", 61, 17, {0, 0, 61, 17}},
      {"wider than one strip of columns", 9000, 3, {100, 1, 8500, 2}},
  };
  for (const Case& c : cases) {
    const Image whole = resizeBicubic(src, c.width, c.height);
    const Image part = resizeBicubicPart(src, c.width, c.height, c.part);
    ASSERT_EQ((std::vector<int>{part.width, part.height, part.channels}),
              (std::vector<int>{c.part.width, c.part.height, 4}))
        << c.name;
    // Mismatches are counted so that a bad case reports one number and not a failure for each
    // pixel.
    std::size_t differing = 0;
    for (int y = 0; y < c.part.height; ++y)
      for (int x = 0; x < c.part.width; ++x)
        differing += pixelAt(part, x, y) != pixelAt(whole, c.part.x + x, c.part.y + y);
    EXPECT_EQ(differing, 0u) << c.name;
  }
  // Against a 10 x 4 copy these are a negative corner, an empty width, and a part reaching column
  // 9 + 2 = 11.
  for (const ImageRect bad : {ImageRect{-1, 0, 2, 2}, ImageRect{0, 0, 0, 2}, ImageRect{9, 0, 2, 2}})
    EXPECT_THROW(resizeBicubicPart(src, 10, 4, bad), std::invalid_argument);
}

TEST(RenderWatermark, PasteBlendsEveryChannelAndClips) {
  Image rgba = filled(3, 1, {100, 50, 20, 128});
  const Image mark = filled(2, 1, {200, 10, 250, 77});
  pasteWithAlpha(rgba, mark, 2, 0);  // only the first column lands
  EXPECT_EQ(pixelAt(rgba, 1, 0), (std::vector<std::uint8_t>{100, 50, 20, 128}));
  // (100*178 + 200*77)/255 = 130.2; (128*178 + 77*77)/255 = 112.6
  EXPECT_EQ(pixelAt(rgba, 2, 0), (std::vector<std::uint8_t>{130, 38, 89, 113}));
  Image rgb = filled(1, 1, {100, 50, 20});
  // At x = -1 the mark's first column falls outside and its second lands on the only pixel. The
  // colours match the RGBA case.
  pasteWithAlpha(rgb, mark, -1, 0);
  EXPECT_EQ(pixelAt(rgb, 0, 0), (std::vector<std::uint8_t>{130, 38, 89}));
}

}  // namespace
}  // namespace qs
