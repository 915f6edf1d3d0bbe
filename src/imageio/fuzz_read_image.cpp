// Any bytes either decode to a well-formed image within the pixel limit or are refused with an
// ImageError; nothing else may happen (no crash, no other exception, no endless work).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imageio/codec_internal.h"
#include "imageio/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qs::Image image;
  try {
    image = qs::imageio::decodeImage(data, size, "input");
  } catch (const qs::ImageError&) {
    return 0;
  }
  if (image.width < 1 || image.height < 1 || (image.channels != 3 && image.channels != 4)) std::abort();
  const std::uint64_t pixels = std::uint64_t(image.width) * std::uint64_t(image.height);
  if (pixels > qs::kMaxImagePixels || image.pixels.size() != pixels * std::uint64_t(image.channels))
    std::abort();
  if (!image.iccProfile.empty() && image.iccProfile.size() < 132) std::abort();
  return 0;
}
