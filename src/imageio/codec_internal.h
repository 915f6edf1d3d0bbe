// Pieces of the codecs shared between their sources, the tests and the benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// decodePng's two paths. The direct one reads the common files (8-bit grey, grey+alpha, RGB,
// RGBA, palette; not interlaced, no tRNS) with libdeflate and gives nothing for any other or
// unusual file; libpng's reads every file or refuses it with a message. Where the direct path
// gives an image, libpng's gives the same one (or refuses a zlib stream that uses reserved
// symbols of the fixed code, which libdeflate reads).
std::optional<Image> decodePngDirect(const std::uint8_t* data, std::size_t size);
Image decodePngWithLibpng(const std::uint8_t* data, std::size_t size, const std::string& what);

Image decodeJpeg(const std::uint8_t* data, std::size_t size, const std::string& what);

struct PngEncodeOptions {
  int threads = 0;               // 0: one a core, at most 8
  int level = 6;                 // libdeflate level, 0-12
  std::size_t minBandBytes = 0;  // 0: the built-in smallest band a thread is given
};

// The complete PNG file for an RGB or RGBA image. Throws ImageError for an invalid image.
std::vector<std::uint8_t> encodePng(const Image& image);
std::vector<std::uint8_t> encodePng(const Image& image, const PngEncodeOptions& options);

}  // namespace qs::imageio
