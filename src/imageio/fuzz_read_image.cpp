// Any bytes either decode to a well-formed image within the pixel limit or are refused with an
// ImageError; nothing else may happen (no crash, no other exception, no endless work). A PNG
// that the direct path reads must give libpng's very image, or be one of the streams only
// libdeflate reads.
#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "imageio/codec_internal.h"
#include "imageio/image.h"

namespace {

bool isPng(const std::uint8_t* data, std::size_t size) {
  return size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0;
}

void check(const std::uint8_t* data, std::size_t size) {
  qs::Image image;
  try {
    image = qs::imageio::decodeImage(data, size, "input");
  } catch (const qs::ImageError&) {
    return;
  }
  if (image.width < 1 || image.height < 1 || (image.channels != 3 && image.channels != 4)) std::abort();
  const std::uint64_t pixels = std::uint64_t(image.width) * std::uint64_t(image.height);
  if (pixels > qs::kMaxImagePixels || image.pixels.size() != pixels * std::uint64_t(image.channels))
    std::abort();
  if (!image.iccProfile.empty() && image.iccProfile.size() < 132) std::abort();
  // Both paths side by side on images of up to 16 M pixels: larger ones hold three copies at
  // once and slow the search down for nothing the smaller ones miss.
  if (!isPng(data, size) || pixels > (std::uint64_t{1} << 24)) return;
  image = {};

  const std::optional<qs::Image> direct = qs::imageio::decodePngDirect(data, size);
  if (!direct) return;
  qs::Image libpng;
  try {
    libpng = qs::imageio::decodePngWithLibpng(data, size, "input");
  } catch (const qs::ImageError& e) {
    // The one thing libdeflate reads and zlib refuses: the fixed code's reserved symbols,
    // which libdeflate takes as their neighbours (the stream's checksum still has to match).
    const std::string why = e.what();
    if (why.find("invalid literal/length code") != std::string::npos ||
        why.find("invalid distance code") != std::string::npos)
      return;
    std::abort();  // the direct path read what libpng refuses
  }
  if (direct->width != libpng.width || direct->height != libpng.height ||
      direct->channels != libpng.channels || direct->pixels != libpng.pixels ||
      direct->iccProfile != libpng.iccProfile)
    std::abort();
}

// The file with every chunk's checksum made right, where the chunk lies within the file.
std::vector<std::uint8_t> withChecksumsMended(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(data, data + size);
  for (std::size_t pos = 8; size - pos >= 12;) {
    const std::size_t length = std::size_t{file[pos]} << 24 | std::size_t{file[pos + 1]} << 16 |
                               std::size_t{file[pos + 2]} << 8 | file[pos + 3];
    if (length > size - pos - 12) break;
    const std::uint32_t crc = libdeflate_crc32(0, file.data() + pos + 4, length + 4);
    for (int i = 0; i < 4; ++i) file[pos + 8 + length + i] = std::uint8_t(crc >> (24 - 8 * i));
    pos += 12 + length;
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check(data, size);
  // Mutations seldom keep a chunk's checksum right; with them mended, the chunks' contents
  // reach both PNG paths too.
  if (isPng(data, size)) {
    const std::vector<std::uint8_t> mended = withChecksumsMended(data, size);
    if (std::memcmp(mended.data(), data, size) != 0) check(mended.data(), mended.size());
  }
  return 0;
}
