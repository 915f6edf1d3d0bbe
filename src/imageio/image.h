// Decoded images and the PNG/JPEG codecs. Plain data: 8 bits a channel, rows top to bottom,
// 3 channels (RGB) or 4 (RGBA), no padding between rows.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qs {

struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;  // 3 or 4
  std::vector<std::uint8_t> pixels;

  std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width * channels; }
  const std::uint8_t* row(int y) const {
    return pixels.data() + static_cast<std::size_t>(y) * width * channels;
  }
};

class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a PNG or JPEG file, chosen by its signature, not its name. Palette, grey, 16-bit and
// CMYK images come back as RGB; anything with alpha (or a tRNS chunk) as RGBA.
// Throws ImageError with a readable message for a missing, broken or oversized file.
Image readImage(const std::string& path);

// Writes an RGB or RGBA image as PNG. Throws ImageError when the file cannot be written.
void writePng(const std::string& path, const Image& image);

}  // namespace qs
