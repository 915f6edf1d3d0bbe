// Hostile image files built by the tests themselves: small files that decode to huge or
// costly pictures.
#pragma once

#include <cstdint>
#include <string>

namespace qs::testing {

// A PNG of width x height black pixels at one bit a pixel: a few kilobytes for a picture of
// hundreds of megabytes.
std::string blackBilevelPng(std::uint32_t width, std::uint32_t height);

// A grey progressive JPEG of a flat width x height picture whose AC scan is repeated
// `repeats` more times, each repeat as costly to decode as the first. With
// `consistent`, the repeats are legal refinements of nothing (point transform 0, so libjpeg
// sees no progression fault and only a scan count can stop them); otherwise each repeat
// contradicts the one before (libjpeg's "inconsistent progression" warning).
std::string scanBombJpeg(int width, int height, int repeats, bool consistent);

}  // namespace qs::testing
