// Pieces of the codecs shared between their sources, the tests and the benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
  int threads = 0;            // 0: defaultEncodeThreads()
  int level = 6;              // libdeflate level, 0-12
  std::size_t bandBytes = 0;  // 0: the built-in band size; with the image alone it sets the bytes written
};

// The encoder's threads when not told: every core but one, which stays with the user interface.
int defaultEncodeThreads();

// Takes the PNG file's bytes in order. Called on any of the encoder's threads, one call at a time;
// an exception it throws ends the encoding and leaves encodePng.
using PngSink = std::function<void(const std::uint8_t* data, std::size_t size)>;

// Encodes an RGB or RGBA image as a PNG file into `sink`. Throws ImageError for an invalid
// image, before anything reaches the sink.
void encodePng(const Image& image, const PngEncodeOptions& options, const PngSink& sink);

// The complete PNG file in memory.
std::vector<std::uint8_t> encodePng(const Image& image);
std::vector<std::uint8_t> encodePng(const Image& image, const PngEncodeOptions& options);

// Turns the complete raw deflate stream stream[0..size) into one that another stream can
// follow, as the encoder's bands do: clears the final block's flag and appends an empty stored
// block, at most kContinuationBytes bytes, for which the buffer must have room. Returns the new
// size; throws ImageError for a broken stream.
inline constexpr std::size_t kContinuationBytes = 5;
std::size_t makeContinuable(std::uint8_t* stream, std::size_t size);

// writePng with the encoder's options (the benchmarks set the thread count).
void writePng(const std::string& path, const Image& image, const PngEncodeOptions& options);

}  // namespace qs::imageio
