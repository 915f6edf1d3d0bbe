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
  // The file's ICC colour profile for RGB colours, uncompressed; empty when it had none (or one
  // for other colours, which does not fit the RGB pixels here). writePng stores it.
  std::vector<std::uint8_t> iccProfile = {};

  std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width * channels; }
  const std::uint8_t* row(int y) const {
    return pixels.data() + static_cast<std::size_t>(y) * width * channels;
  }
};

class ImageError : public std::runtime_error {
 public:
  // NotFound: the file (reading) or its folder (writing) does not exist; callers report it apart.
  // TooLarge: more pixels than kMaxImagePixels; the renderer tells the user so.
  enum class Kind { Failed, NotFound, TooLarge };

  explicit ImageError(const std::string& message, Kind kind = Kind::Failed)
      : std::runtime_error(message), kind_(kind) {}

  Kind kind() const { return kind_; }
  bool notFound() const { return kind_ == Kind::NotFound; }
  bool tooLarge() const { return kind_ == Kind::TooLarge; }

 private:
  Kind kind_;
};

// The largest image readImage accepts, in pixels: twice 89,478,485, the usual guard against
// decompression bombs.
inline constexpr std::uint64_t kMaxImagePixels = 2ull * 89478485ull;

// Reads a PNG or JPEG file, chosen by its signature, not its name. Palette, grey, 16-bit and
// CMYK images come back as RGB; anything with alpha (or a tRNS chunk) as RGBA. The colour
// profile comes from a PNG's iCCP chunk or a JPEG's APP2 segments.
// Throws ImageError with a readable message for a missing, broken, truncated or oversized file
// (more than kMaxImagePixels pixels); nothing is allocated for an oversized one.
Image readImage(const std::string& path);

// Writes an RGB or RGBA image (and its colour profile) as PNG, replacing any file of that name only once the new one is
// complete. Throws ImageError when the file cannot be written (NotFound when its folder is
// missing); a failed write leaves no partial file behind, and the hidden temporary file of a
// save killed half-way is removed by the next save into that folder. Safe to call from several
// threads.
void writePng(const std::string& path, const Image& image);

}  // namespace qs
