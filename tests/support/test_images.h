// Hostile image files built by the tests themselves: small files that decode to huge or
// costly pictures.
#pragma once

#include <cstdint>
#include <string>

namespace qs::testing {

// A PNG of width x height black pixels at one bit a pixel: a few kilobytes for a picture of
// hundreds of megabytes.
std::string blackBilevelPng(std::uint32_t width, std::uint32_t height);

}  // namespace qs::testing
