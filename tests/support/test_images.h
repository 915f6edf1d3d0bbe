// Image files built by the tests themselves (hostile ones: small files that decode to huge or
// costly pictures), and what the tests read back out of files.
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

// A PNG file with a chunk inserted after the first chunk of type `after`.
std::string withPngChunkAfter(const std::string& png, const std::string& after, const std::string& type,
                              const std::string& data);

// A width x height RGB JPEG (or, with cmyk, a CMYK one) carrying `profile` in APP2 segments
// (one per 65,519 bytes); with swapSegments the first two segments change places in the file.
std::string jpegWithIccProfile(int width, int height, const std::string& profile, bool cmyk = false,
                               bool swapSegments = false);

// A stand-in ICC profile of `size` bytes for colour space `space` ("RGB ", "GRAY", "CMYK").
std::string fakeIccProfile(std::size_t size, const char* space);

// The uncompressed profile of a PNG file's iCCP chunk; empty when it has none.
std::string iccpProfileOf(const std::string& png);

}  // namespace qs::testing
