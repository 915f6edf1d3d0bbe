#include "test_images.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on
#include <zlib.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace qs::testing {
namespace {

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string pngChunk(const std::string& typeAndData) {
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(typeAndData.data()), static_cast<uInt>(typeAndData.size())));
  return be32(static_cast<std::uint32_t>(typeAndData.size() - 4)) + typeAndData + be32(crc);
}

// The offset just past the entropy-coded data that starts at `at`: the next marker that is
// neither a stuffed 0xff nor a restart marker.
std::size_t endOfScanData(const std::string& jpeg, std::size_t at) {
  for (; at + 1 < jpeg.size(); ++at) {
    if (static_cast<unsigned char>(jpeg[at]) != 0xff) continue;
    const auto next = static_cast<unsigned char>(jpeg[at + 1]);
    if (next != 0x00 && (next < 0xd0 || next > 0xd7)) return at;
  }
  throw std::runtime_error("JPEG without an end");
}

// The offset just past the next scan (its header and its data), walking segments from `at`.
std::size_t endOfNextScan(const std::string& jpeg, std::size_t at) {
  while (at + 4 <= jpeg.size()) {
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    const std::size_t length =
        static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]);
    at += 2 + length;
    if (marker == 0xda) return endOfScanData(jpeg, at);
  }
  throw std::runtime_error("JPEG without a scan");
}

}  // namespace

std::string blackBilevelPng(std::uint32_t width, std::uint32_t height) {
  const std::size_t stride = 1 + (std::size_t{width} + 7) / 8;
  const std::vector<Bytef> raw(stride * height, 0);
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string idat(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(idat.data()), &size, raw.data(), static_cast<uLong>(raw.size()),
                9) != Z_OK)
    throw std::runtime_error("compress2 failed");
  idat.resize(size);
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         pngChunk("IHDR" + be32(width) + be32(height) + std::string("\x01\x00\x00\x00\x00", 5)) +
         pngChunk("IDAT" + idat) + pngChunk("IEND");
}

std::string scanBombJpeg(int width, int height, int repeats, bool consistent) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  // The DC scan, then one AC scan: the one to repeat.
  jpeg_scan_info script[2] = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, consistent ? 0 : 1}};
  c.scan_info = script;
  c.num_scans = 2;
  jpeg_start_compress(&c, TRUE);
  const std::vector<JSAMPLE> row(static_cast<std::size_t>(width), 128);
  while (c.next_scanline < c.image_height) {
    JSAMPROW rows[1] = {const_cast<JSAMPLE*>(row.data())};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  const std::string jpeg(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);

  // The AC scan with the tables written before it runs from the DC scan's end to EOI.
  const std::size_t from = endOfNextScan(jpeg, 2);
  const std::size_t to = endOfNextScan(jpeg, from);
  const std::string scan = jpeg.substr(from, to - from);
  std::string bomb = jpeg.substr(0, to);
  bomb.reserve(bomb.size() + scan.size() * static_cast<std::size_t>(repeats) + 2);
  for (int i = 0; i < repeats; ++i) bomb += scan;
  return bomb + jpeg.substr(to);
}

}  // namespace qs::testing
