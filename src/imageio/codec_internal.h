// Pieces of the codecs shared between their sources, the tests and the benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imageio/image.h"

namespace qs::imageio {

// Throws ImageError when a width x height image exceeds kMaxImagePixels; `what` names the file.
void checkPixelLimit(std::uint64_t width, std::uint64_t height, const std::string& what);

// The profile itself when it describes RGB colours (the only kind the RGB and RGBA images
// here can carry), otherwise nothing.
std::vector<std::uint8_t> rgbIccProfile(std::vector<std::uint8_t> profile);

// The RGB colour profile of a PNG file's iCCP chunk, if it has a sound one.
std::vector<std::uint8_t> pngIccProfile(const std::uint8_t* data, std::size_t size);

// Decoders over a whole file in memory; `what` names the file in error messages. decodeImage
// picks one by the file's signature, as readImage does.
Image decodeImage(const std::uint8_t* data, std::size_t size, const std::string& what);
Image decodePng(const std::uint8_t* data, std::size_t size, const std::string& what);
Image decodeJpeg(const std::uint8_t* data, std::size_t size, const std::string& what);

struct PngEncodeOptions {
  int threads = 0;            // 0: defaultEncodeThreads()
  int level = 6;              // libdeflate level, 0-12
  std::size_t bandBytes = 0;  // 0: the built-in band size; with the image alone it sets the bytes written
};

// The encoder's threads when not told: every core but one, which stays with the user interface.
int defaultEncodeThreads();

// The complete PNG file for an RGB or RGBA image. Throws ImageError for an invalid image.
std::vector<std::uint8_t> encodePng(const Image& image);
std::vector<std::uint8_t> encodePng(const Image& image, const PngEncodeOptions& options);

}  // namespace qs::imageio
