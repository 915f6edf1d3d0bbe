/*
 * Draws outlined glyphs over generated scenes and requires prepareForOcr to hand back the drawn
 * fill, pixel for pixel, as black ink on white. Canvas carries the picture together with a mask of
 * the fill: text() updates both, while set() changes the picture alone, so whatever a test paints
 * with set() counts as scenery that must vanish. expectOnlyFill lines the cropped output up with
 * the mask and prints a map of the differences. The tests cross a table of scenes with a table of
 * fill colours, then turn to look-alikes such as stars, poles and enclosed scenery.
 */
#include "recognition/prepare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qs::recognition {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// Font pixels of a few glyphs; drawn twice as large, as the game font is at size 24.
const std::vector<std::string> kA = {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"};
// The hole is 5 by 6 font pixels, 10 by 12 on screen; the outline takes 3 from each side, so 4 by
// 6 pixels of scene stay visible inside the letter.
const std::vector<std::string> kHoleO = {".#####.", "#.....#", "#.....#", "#.....#",
                                         "#.....#", "#.....#", "#.....#", ".#####."};
// Six empty rows put the dot at the foot of the 7-row letters; on screen it is a 2x2 block, the
// size of a star.
const std::vector<std::string> kDot = {".", ".", ".", ".", ".", ".", "#"};
// An open side facing a neighbour: the scene between them is enclosed by outline.
const std::vector<std::string> kOpenC = {"####", "#...", "#...", "#...", "#...", "#...", "####"};
// After kOpenC this stroke stands 4 pixels from the ends of the arms, a gap the outlines close. A
// 4x4 pocket of scene stays shut in: 10 pixels between the strokes, less 3 on either side.
const std::vector<std::string> kBar = {".#", ".#", ".#", ".#", ".#", ".#", ".#"};

struct Canvas {
  Image image;
  std::vector<std::uint8_t> fill;  // where the characters' fill was drawn

  Canvas(int w, int h, const std::function<Rgb(int, int)>& scene) {
    image.width = w;
    image.height = h;
    image.channels = 3;
    image.pixels.resize(static_cast<std::size_t>(w) * h * 3);
    fill.assign(static_cast<std::size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) set(x, y, scene(x, y));
  }
  // Clips, so that glyphs and their outlines may run over the edge of the canvas.
  void set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    std::uint8_t* p = image.row(y) + x * 3;
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
  }
  // Draws glyphs left to right from (x, y) the way the renderer does: a 3-px black outline
  // around each glyph, then the fill on top. Returns the x after the last glyph.
  // halo: like a JPEG's blur, outline pixels next to the fill take this share of its colour.
  int text(int x, int y, const std::vector<std::vector<std::string>>& glyphs, Rgb colour, double halo = 0) {
    // Fill positions of the whole line are gathered before anything is drawn: glyphs stand 2
    // pixels apart, so a later glyph's 3-pixel outline would otherwise cover the edge of the one
    // before.
    std::vector<std::pair<int, int>> pixels;
    for (const auto& g : glyphs) {
      for (int r = 0; r < static_cast<int>(g.size()); ++r)
        for (int c = 0; c < static_cast<int>(g[r].size()); ++c)
          if (g[r][c] == '#')
            for (int dy = 0; dy < 2; ++dy)
              for (int dx = 0; dx < 2; ++dx) pixels.push_back({x + 2 * c + dx, y + 2 * r + dy});
      // The width is taken from the first row, so a glyph's rows must be equally long; kA moves x
      // on by 2 * 5 + 2 = 12.
      x += 2 * static_cast<int>(g[0].size()) + 2;
    }
    // The limit of 10 rounds the outline's corners: offset (3, 1) gives 10 and is drawn, (3, 2)
    // gives 13 and is not.
    for (auto [px, py] : pixels)
      for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
          if (dx * dx + dy * dy <= 10) set(px + dx, py + dy, {0, 0, 0});
    for (auto [px, py] : pixels) {
      // set() clips the picture but not the mask; without this test px = -1 would mark the last
      // pixel of the row above.
      if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
      set(px, py, colour);
      fill[static_cast<std::size_t>(py) * image.width + px] = 1;
    }
    if (halo > 0) {
      const Rgb dim{static_cast<std::uint8_t>(colour[0] * halo), static_cast<std::uint8_t>(colour[1] * halo),
                    static_cast<std::uint8_t>(colour[2] * halo)};
      // Runs once the mask is complete, so a neighbour that belongs to another stroke's fill keeps
      // its full colour.
      for (auto [px, py] : pixels)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int qx = px + dx, qy = py + dy;
            if (qx >= 0 && qy >= 0 && qx < image.width && qy < image.height &&
                !fill[static_cast<std::size_t>(qy) * image.width + qx])
              set(qx, qy, dim);
          }
    }
    return x;
  }
};

// Reads the red channel alone, which suits prepared black-on-white images but not a canvas, where
// the dark blue fill also has red 0.
bool isBlack(const Image& im, int x, int y) { return im.row(y)[x * 3] == 0; }

// The prepared image is cropped to its ink; compares it with the drawn fill, pixel for pixel.
void expectOnlyFill(const Canvas& canvas, const Image& out, const std::string& what) {
  // The box starts inside out, so the first fill pixel sets all four sides; with no fill x1 stays
  // -1 and the assertion below ends the comparison.
  int x0 = canvas.image.width, y0 = canvas.image.height, x1 = -1, y1 = -1;
  for (int y = 0; y < canvas.image.height; ++y)
    for (int x = 0; x < canvas.image.width; ++x)
      if (canvas.fill[static_cast<std::size_t>(y) * canvas.image.width + x]) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  ASSERT_GE(x1, 0);
  // Aligned by the top-left corner of the ink (the output is cropped with a margin).
  int mx = out.width, my = out.height;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      if (isBlack(out, x, y)) mx = std::min(mx, x), my = std::min(my, y);
  // Without ink both offsets still hold the image size; zero lines the output's corner up with the
  // fill's corner instead.
  if (mx == out.width) mx = my = 0;
  // On a mismatch the map shows ink as '#', extra ink as 'x' and missing ink as 'o'.
  int wrong = 0;
  std::string map;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      // With ink starting at mx = 10 and fill at x0 = 20, output column 12 is canvas column 22.
      // The margin may map outside the canvas, hence the range check.
      const int sx = x - mx + x0, sy = y - my + y0;
      const bool want = sx >= 0 && sy >= 0 && sx < canvas.image.width && sy < canvas.image.height &&
                        canvas.fill[static_cast<std::size_t>(sy) * canvas.image.width + sx];
      const bool got = isBlack(out, x, y);
      wrong += want != got;
      map += want ? (got ? '#' : 'o') : (got ? 'x' : '.');
    }
    map += '\n';
  }
  EXPECT_EQ(wrong, 0) << what << "\n" << map;
}

// Depends on the position alone, so a scene is the same on each run; the unsigned products wrap by
// definition.
std::uint32_t hashAt(int x, int y) {
  std::uint32_t v = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  return v ^ (v >> 15);
}

struct Scene {
  const char* name;
  std::function<Rgb(int, int)> colour;
};

const Scene kScenes[] = {
    {"day sky",
     [](int, int y) {
       return Rgb{120, static_cast<std::uint8_t>(170 + y / 4), 235};
     }},
    {"snow",
     [](int, int) {
       return Rgb{238, 240, 246};
     }},
    {"night with stars",
     [](int x, int y) {
       return hashAt(x, y) % 97 == 0 ? Rgb{250, 250, 220} : Rgb{10, 14, 30};
     }},
    {"stone blocks",
     [](int x, int y) {
       // 8-px blocks of grey with darker cracks between some of them.
       std::uint32_t v = hashAt(x / 8, y / 8);
       // The crack is the block's own top row and left column, drawn for blocks whose hash divides
       // by 3; the other blocks merge with their neighbours' edges.
       if ((x % 8 == 0 || y % 8 == 0) && v % 3 == 0) return Rgb{60, 60, 64};
       auto g = static_cast<std::uint8_t>(90 + v % 80);
       return Rgb{g, g, static_cast<std::uint8_t>(g + 5)};
     }},
};

// The last two are dark: the blue has one bright channel and an average of just 63, and the grey
// is 63 throughout.
const Rgb kFills[] = {{255, 255, 255}, {254, 254, 63}, {254, 63, 254}, {0, 0, 190}, {63, 63, 63}};

TEST(PrepareForOcr, OutlinedLettersBecomeSolidBlackOnEveryScene) {
  for (const auto& scene : kScenes) {
    for (const auto& colour : kFills) {
      Canvas canvas(160, 60, scene.colour);
      int x = canvas.text(20, 15, {kA, kHoleO, kA, kDot}, colour);
      // x already includes a 2-pixel gap, so 12 clear pixels part the two words and 6 columns of
      // scene show between their outlines.
      canvas.text(x + 10, 15, {kHoleO, kDot}, colour);
      const std::string what = std::string(scene.name) + " fill " + std::to_string(colour[0]) + "," +
                               std::to_string(colour[1]) + "," + std::to_string(colour[2]);
      expectOnlyFill(canvas, prepareForOcr(canvas.image), what);
    }
  }
}

TEST(PrepareForOcr, BlurredFillDoesNotSpreadIntoTheOutline) {
  for (const auto& scene : kScenes) {
    for (const auto& colour : kFills) {
      Canvas canvas(120, 50, scene.colour);
      // At 0.35 the halo of a white letter is 89, brighter than the whole fill of the grey 63 one,
      // so one fixed brightness limit cannot serve both.
      canvas.text(20, 15, {kA, kHoleO, kDot}, colour, 0.35);
      expectOnlyFill(canvas, prepareForOcr(canvas.image),
                     std::string(scene.name) + " fill " + std::to_string(colour[2]));
    }
  }
}

TEST(PrepareForOcr, SceneCaughtBetweenLettersStaysWhite) {
  for (const auto& scene : kScenes) {
    Canvas canvas(120, 50, scene.colour);
    // On snow the enclosed pocket has nearly the letters' own colour, and outline surrounds it
    // just as it surrounds a stroke.
    canvas.text(20, 15, {kOpenC, kBar, kOpenC, kBar}, {255, 255, 255});
    expectOnlyFill(canvas, prepareForOcr(canvas.image), scene.name);
  }
}

TEST(PrepareForOcr, RgbaShotsAreRead) {
  Canvas canvas(80, 40, kScenes[0].colour);
  canvas.text(10, 10, {kA, kA}, {255, 255, 255});
  Image rgba = canvas.image;
  // Width and height stay as copied; the pixels are rebuilt with an opaque alpha after each RGB
  // triple, and the mask still describes the same picture.
  rgba.channels = 4;
  rgba.pixels.clear();
  for (std::size_t i = 0; i < canvas.image.pixels.size(); i += 3) {
    rgba.pixels.insert(rgba.pixels.end(), canvas.image.pixels.begin() + i,
                       canvas.image.pixels.begin() + i + 3);
    rgba.pixels.push_back(255);
  }
  expectOnlyFill(canvas, prepareForOcr(rgba), "rgba");
}

TEST(PrepareForOcr, SceneryWithoutTextLeavesNoInk) {
  struct Case {
    const char* name;
    std::function<Rgb(int, int)> colour;
  };
  const Case cases[] = {
      {"plain sky", kScenes[0].colour},
      {"stars on black",
       [](int x, int y) {
         return (x % 23 == 5 && y % 17 == 3) || (x % 23 == 6 && y % 17 == 3) ? Rgb{255, 255, 255}
                                                                             : Rgb{0, 0, 0};
       }},
      {"tall bright poles in dark",
       [](int x, int) {
         return x % 9 < 2 ? Rgb{200, 200, 200} : Rgb{20, 20, 20};
       }},
      {"dim thin lines",
       [](int x, int) {
         // As thin as a letter's stroke and set in pure black, but at 55 just below the darkest
         // fill tested, 63.
         return x % 6 < 2 ? Rgb{55, 55, 55} : Rgb{0, 0, 0};
       }},
      {"wide bright bands",
       [](int, int y) {
         return y % 20 < 8 ? Rgb{220, 220, 220} : Rgb{5, 5, 5};
       }},
  };
  for (const auto& c : cases) {
    Canvas canvas(200, 120, c.colour);
    Image out = prepareForOcr(canvas.image);
    int black = 0;
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) black += isBlack(out, x, y);
    EXPECT_EQ(black, 0) << c.name;
  }
}

TEST(PrepareForOcr, StarNextToTextOnANightSkyStaysWhite) {
  Canvas canvas(120, 60, [](int, int) { return Rgb{10, 14, 30}; });
  const int x = canvas.text(20, 20, {kA, kA}, {255, 255, 255});
  // The star has the size of kDot, lies within the letters' height and starts 10 pixels after the
  // last fill; the near-black sky surrounds it much as an outline would.
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx) canvas.set(x + 8 + dx, 24 + dy, {250, 250, 220});
  expectOnlyFill(canvas, prepareForOcr(canvas.image), "star beside text");
}

TEST(PrepareForOcr, StarsFarFromTextStayWhiteNearTextDotsStay) {
  Canvas canvas(300, 80, [](int, int) { return Rgb{0, 0, 0}; });
  // The full stop lands at (32, 32), right beside the A; the star has its size and colour, so
  // distance is what tells them apart.
  canvas.text(20, 20, {kA, kDot}, {255, 255, 255});
  // A 2x2 star well away from the text: a dot-sized piece, but no letter next to it.
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx) canvas.set(250 + dx, 40 + dy, {255, 255, 255});
  expectOnlyFill(canvas, prepareForOcr(canvas.image), "stars");
}

TEST(PrepareForOcr, TinyShotsAndLettersCutByTheEdgeGiveAWellFormedImage) {
  // The screenshot is whatever file the user picked: a few pixels, one row, text running off it.
  struct Case {
    const char* name;
    int width, height;
    int textX, textY;  // where a line of letters starts; may lie partly outside
  };
  const Case cases[] = {
      {"one pixel", 1, 1, 0, 0},           {"one row", 40, 1, 0, 0},
      {"one column", 1, 40, 0, 0},         {"two by two", 2, 2, 0, 0},
      {"cut at the left", 60, 30, -6, 8},  {"cut at the top", 60, 30, 6, -6},
      {"cut at the right", 30, 30, 20, 8}, {"cut at the bottom", 60, 20, 6, 12},
  };
  for (const auto& scene : kScenes) {
    for (const auto& c : cases) {
      Canvas canvas(c.width, c.height, scene.colour);
      canvas.text(c.textX, c.textY, {kA, kHoleO, kDot}, {255, 255, 255});
      const Image out = prepareForOcr(canvas.image);
      const std::string what = std::string(scene.name) + ", " + c.name;
      // Only the image's shape is checked, since little or no ink may be left on such canvases; an
      // engine still needs a non-empty, tightly packed RGB picture.
      EXPECT_GT(out.width, 0) << what;
      EXPECT_GT(out.height, 0) << what;
      EXPECT_EQ(out.channels, 3) << what;
      EXPECT_EQ(out.pixels.size(), static_cast<std::size_t>(out.width) * out.height * 3) << what;
    }
  }
}

}  // namespace
}  // namespace qs::recognition
