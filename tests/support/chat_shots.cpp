/*
 * Builds fixed-size synthetic game pictures and scores recognised text against the text that was
 * expected. A picture comes from calling one scene function per pixel; the scenes take their
 * variation from a stateless hash of position and seed, so the same scene and seed repeat the same
 * pixels. Scoring works on decoded code points, so a Cyrillic letter counts as one character, not
 * two bytes.
 */
#include "chat_shots.h"

#include <algorithm>
#include <vector>

namespace qs::testing {

// The lead byte gives the sequence length and its payload bits; each following byte adds six more.
// For D0 9E, 0xD0 & 0x1F is 0x10, and shifting by six and adding 0x1E gives U+041E. A sequence cut
// off by the end of the string yields the bits read so far.
std::u32string codePoints(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    char32_t cp = len == 1 ? c : c & (0xff >> (len + 1));
    for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3f);
    out.push_back(cp);
    i += len;
  }
  return out;
}

std::size_t editDistance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1])});
    // Only two rows are kept. After the swap `prev` is the finished row, which is why the result
    // is read from it, also when `a` is empty.
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

// Two edits against ten expected characters give 0.8. Much surplus text can push the result below
// zero.
double characterAccuracy(const std::u32string& expected, const std::u32string& got) {
  return 1.0 - static_cast<double>(editDistance(expected, got)) / static_cast<double>(expected.size());
}

namespace {

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t v = x * 73856093u ^ y * 19349663u ^ seed * 83492791u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  return v ^ (v >> 15);
}

// One offset serves all three channels, so brightness shifts rather than hue. An amount of 12
// gives offsets from -12 to 12.
Rgb3 jitter(Rgb3 c, int amount, std::uint32_t h) {
  int d = static_cast<int>(h % (2 * amount + 1)) - amount;
  return {std::clamp(c.r + d, 0, 255), std::clamp(c.g + d, 0, 255), std::clamp(c.b + d, 0, 255)};
}

// Integer division gives all pixels of a 16x16 block one shade, then each 2x2 cell varies around
// it.
Rgb3 blockTexture(int x, int y, std::uint32_t seed, Rgb3 base, int blockVar, int pixelVar) {
  Rgb3 block = jitter(base, blockVar, hash(x / 16, y / 16, seed));
  return jitter(block, pixelVar, hash(x / 2, y / 2, seed + 1));
}

}  // namespace

const std::vector<std::pair<std::string, SceneFn>>& gameScenes() {
  static const std::vector<std::pair<std::string, SceneFn>> scenes = {
      {"day sky",
       [](int x, int y, std::uint32_t seed) {
         // Sky gradient with blocky white clouds and hills at the bottom.
         if (y > 820) return blockTexture(x, y, seed, {95, 160, 60}, 12, 10);
         bool cloud = (hash(x / 48, y / 32, seed) % 7 == 0) && y < 500;
         if (cloud) return Rgb3{245, 245, 250};
         return Rgb3{120 + y / 20, 165 + y / 16, 250};
       }},
      {"snow",
       [](int x, int y, std::uint32_t seed) {
         if (y < 300 && x > 900) return Rgb3{150, 195, 250};
         Rgb3 c = blockTexture(x, y, seed, {236, 240, 246}, 6, 5);
         if (hash(x / 16, y / 16, seed + 7) % 11 == 0) c = {200, 212, 228};  // shaded blocks
         return c;
       }},
      {"desert",
       [](int x, int y, std::uint32_t seed) {
         if (y < 200) return Rgb3{140, 185, 245};
         Rgb3 c = blockTexture(x, y, seed, {219, 207, 160}, 8, 9);
         if (hash(x / 16, y / 16, seed + 3) % 9 == 0) c = blockTexture(x, y, seed, {200, 180, 120}, 6, 6);
         return c;
       }},
      {"stone",
       [](int x, int y, std::uint32_t seed) {
         Rgb3 c = blockTexture(x, y, seed, {125, 125, 125}, 14, 16);
         std::uint32_t h = hash(x / 2, y / 2, seed + 5);
         if (h % 41 == 0) c = {60, 60, 60};                                             // dark specks
         if (hash(x / 16, y / 16, seed + 9) % 13 == 0 && h % 5 == 0) c = {40, 38, 36};  // coal
         return c;
       }},
      {"night",
       [](int x, int y, std::uint32_t seed) {
         if (y > 800) return blockTexture(x, y, seed, {20, 30, 22}, 6, 5);
         // Undivided coordinates make each star a single pixel.
         std::uint32_t h = hash(x, y, seed);
         if (h % 1500 == 0) return Rgb3{240, 240, 255};  // stars
         return Rgb3{10 + y / 80, 14 + y / 70, 35 + y / 40};
       }},
  };
  return scenes;
}

// Colours are narrowed to bytes without clamping, so a scene function must return channels within
// 0 to 255.
Image makeScene(const SceneFn& fn, std::uint32_t seed) {
  Image im;
  im.width = 1920;
  im.height = 1080;
  im.channels = 3;
  im.pixels.resize(static_cast<std::size_t>(im.width) * im.height * 3);
  for (int y = 0; y < im.height; ++y) {
    std::uint8_t* row = im.row(y);
    for (int x = 0; x < im.width; ++x) {
      Rgb3 c = fn(x, y, seed);
      row[x * 3] = static_cast<std::uint8_t>(c.r);
      row[x * 3 + 1] = static_cast<std::uint8_t>(c.g);
      row[x * 3 + 2] = static_cast<std::uint8_t>(c.b);
    }
  }
  return im;
}

}  // namespace qs::testing
