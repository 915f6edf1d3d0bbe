#include "test_images.h"

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace qs::testing {
namespace {

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string pngChunk(const std::string& typeAndData) {
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(typeAndData.data()), static_cast<uInt>(typeAndData.size())));
  return be32(static_cast<std::uint32_t>(typeAndData.size() - 4)) + typeAndData + be32(crc);
}

}  // namespace

std::string blackBilevelPng(std::uint32_t width, std::uint32_t height) {
  const std::size_t stride = 1 + (std::size_t{width} + 7) / 8;
  const std::vector<Bytef> raw(stride * height, 0);
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string idat(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(idat.data()), &size, raw.data(), static_cast<uLong>(raw.size()), 9) !=
      Z_OK)
    throw std::runtime_error("compress2 failed");
  idat.resize(size);
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         pngChunk("IHDR" + be32(width) + be32(height) + std::string("\x01\x00\x00\x00\x00", 5)) +
         pngChunk("IDAT" + idat) + pngChunk("IEND");
}

}  // namespace qs::testing
