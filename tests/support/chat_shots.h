// What the recognition tests and the OCR benchmark share: game-like scenes to draw chat on, and
// the character accuracy of recognised text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imageio/image.h"

namespace qs::testing {

// The code points of UTF-8 text.
std::u32string codePoints(std::string_view utf8);

// Insertions, deletions and replacements that turn `a` into `b`.
std::size_t editDistance(const std::u32string& a, const std::u32string& b);

// 1 - edit distance / expected length.
double characterAccuracy(const std::u32string& expected, const std::u32string& got);

// Procedural stand-ins for game screenshots, in 16-px blocks with per-pixel texture, by name:
// "day sky", "snow", "desert", "stone" and "night". A scene gives a pixel's colour for a seed.
struct Rgb3 {
  int r, g, b;
};
using SceneFn = std::function<Rgb3(int x, int y, std::uint32_t seed)>;
const std::vector<std::pair<std::string, SceneFn>>& gameScenes();

// A 1920 x 1080 RGB picture of the scene.
Image makeScene(const SceneFn& scene, std::uint32_t seed);

}  // namespace qs::testing
