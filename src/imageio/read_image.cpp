// readImage: loads the file, then picks the decoder from the first bytes.
#include <algorithm>
#include <cstdint>

#include "imageio/codec_internal.h"
#include "imageio/image.h"
#include "platform/files.h"

namespace qs {
namespace {

// Far more than the largest image allowed needs; a bigger file is not read into memory.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 31;

std::string describe(const std::string& path) { return "cannot read image \"" + path + "\""; }

// Returns only for kOk; the other outcomes end in an ImageError, and only a missing file gets the
// NotFound kind.
std::string loadFile(const std::string& path) {
  platform::FileRead file = platform::readRegularFile(path, kMaxFileBytes);
  using Outcome = platform::FileRead::Outcome;
  switch (file.status) {
    case Outcome::kOk:
      // A member of a local is not moved implicitly; without std::move the whole file would be
      // copied.
      return std::move(file.bytes);
    case Outcome::kMissing:
      throw ImageError(describe(path) + ": no such file", ImageError::Kind::NotFound);
    case Outcome::kNotRegular:
      throw ImageError(describe(path) + ": not a regular file");
    case Outcome::kTooLarge:
      throw ImageError(describe(path) + ": the file is larger than 2 GB");
    // Leaves the switch for the throw below, which adds the system's own message.
    case Outcome::kFailed:
      break;
  }
  throw ImageError(describe(path) + ": " + file.error.message());
}

// The size test comes first, so data shorter than the signature is never read past its end.
bool startsWith(const std::uint8_t* data, std::size_t size, std::initializer_list<std::uint8_t> sig) {
  return size >= sig.size() && std::equal(sig.begin(), sig.end(), data);
}

}  // namespace

namespace imageio {

// The product is taken in 64 bits, which two 32-bit PNG dimensions cannot overflow. An image
// exactly at the limit passes.
void checkPixelLimit(std::uint64_t width, std::uint64_t height, const std::string& what) {
  if (width * height > kMaxImagePixels) {
    throw ImageError(what + ": the image is " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels, more than the limit of " + std::to_string(kMaxImagePixels) + " pixels",
                     ImageError::Kind::TooLarge);
  }
}

// Empty data matches neither signature, so it falls through to its own message instead of being
// called an unknown format.
Image decodeImage(const std::uint8_t* data, std::size_t size, const std::string& what) {
  if (startsWith(data, size, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}))
    return decodePng(data, size, what);
  if (startsWith(data, size, {0xff, 0xd8, 0xff})) return decodeJpeg(data, size, what);
  if (size == 0) throw ImageError(what + ": the file is empty");
  throw ImageError(what + ": not a PNG or JPEG file");
}

// An empty result means there is no usable RGB profile, whether the input was empty, too short
// (under 128 + 4 bytes) or for another colour space such as grey. The size test also keeps the
// read of bytes 16 to 19 in range.
std::vector<std::uint8_t> rgbIccProfile(std::vector<std::uint8_t> profile) {
  // A 128-byte header and a tag count; the colour space's signature at offset 16.
  constexpr std::uint8_t kRgb[4] = {'R', 'G', 'B', ' '};
  if (profile.size() < 132 || !std::equal(kRgb, kRgb + 4, profile.begin() + 16)) return {};
  return profile;
}

}  // namespace imageio

// The decoder gets a pointer into bytes, which therefore has to live until decodeImage returns.
// Passing describe(path) gives decoding errors the same opening words as loading errors.
Image readImage(const std::string& path) {
  const std::string bytes = loadFile(path);
  return imageio::decodeImage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), describe(path));
}

}  // namespace qs
