/*
 * Builds PNG and JPEG files as byte strings and picks them apart again. PNGs are put together
 * chunk by chunk with zlib's deflate and CRC, while JPEGs come out of libjpeg and are then cut and
 * rejoined at segment boundaries. Every walk steps by the stored lengths, from offset 8 in a PNG
 * (past the signature) and offset 2 in a JPEG (past SOI). A walk that misses its target throws
 * std::runtime_error, except the iCCP reader, which returns an empty string.
 */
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

// The type and data come as one string because the CRC covers both, while the length field counts
// the data alone: "IEND" by itself gives length 0. The string must hold at least the four type
// letters.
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
    // ff 00 and ff d3 are passed over as scan data; ff c4 (more tables) or ff d9 (EOI) ends it.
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
    // The length counts its own two bytes but not the marker's, so a stored 31 means a step of 33.
    // Stepping before the marker test leaves `at` behind the scan header, where the coded data
    // starts.
    at += 2 + length;
    if (marker == 0xda) return endOfScanData(jpeg, at);
  }
  throw std::runtime_error("JPEG without a scan");
}

}  // namespace

std::string blackBilevelPng(std::uint32_t width, std::uint32_t height) {
  // One filter byte, then the pixels' bits rounded up to bytes: width 9 gives 1 + 2 = 3. Widening
  // first keeps the + 7 from wrapping in 32 bits.
  const std::size_t stride = 1 + (std::size_t{width} + 7) / 8;
  // Zero serves both as filter type None and as black greyscale pixels.
  const std::vector<Bytef> raw(stride * height, 0);
  // compress2 reads the capacity from `size` and writes the real length back, hence the resize
  // after it.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string idat(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(idat.data()), &size, raw.data(), static_cast<uLong>(raw.size()),
                9) != Z_OK)
    throw std::runtime_error("compress2 failed");
  idat.resize(size);
  // The lengths are explicit because the IHDR tail (depth 1, then four zeros) holds NULs that
  // would end a plain literal early.
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         pngChunk("IHDR" + be32(width) + be32(height) + std::string("\x01\x00\x00\x00\x00", 5)) +
         pngChunk("IDAT" + idat) + pngChunk("IEND");
}

std::string scanBombJpeg(int width, int height, int repeats, bool consistent) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // A null buffer makes libjpeg allocate one with malloc, which stays the caller's to free after
  // the compressor is destroyed.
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
  // Set after jpeg_set_defaults, which clears any scan script.
  c.scan_info = script;
  c.num_scans = 2;
  jpeg_start_compress(&c, TRUE);
  // 128 becomes 0 after JPEG's level shift, so the AC coefficients are all zero and the scan stays
  // tiny.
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
  // This prefix already holds both original scans, so 3 repeats give 5 scans in all; the + 2 below
  // leaves room for EOI.
  std::string bomb = jpeg.substr(0, to);
  bomb.reserve(bomb.size() + scan.size() * static_cast<std::size_t>(repeats) + 2);
  for (int i = 0; i < repeats; ++i) bomb += scan;
  return bomb + jpeg.substr(to);
}

std::string withPngChunkAfter(const std::string& png, const std::string& after, const std::string& type,
                              const std::string& data) {
  // 12 is a chunk without data: length, type and CRC, four bytes each.
  for (std::size_t pos = 8; pos + 12 <= png.size();) {
    const std::size_t length = std::size_t(static_cast<unsigned char>(png[pos])) << 24 |
                               std::size_t(static_cast<unsigned char>(png[pos + 1])) << 16 |
                               std::size_t(static_cast<unsigned char>(png[pos + 2])) << 8 |
                               static_cast<unsigned char>(png[pos + 3]);
    const bool found = png.compare(pos + 4, 4, after) == 0;
    // Moves past the whole matching chunk before inserting: IHDR at 8 with 13 bytes of data puts
    // the new chunk at 33.
    pos += 12 + length;
    if (found) return png.substr(0, pos) + pngChunk(type + data) + png.substr(pos);
  }
  throw std::runtime_error("no " + after + " chunk");
}

std::string jpegWithIccProfile(int width, int height, const std::string& profile, bool cmyk,
                               bool swapSegments) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = cmyk ? 4 : 3;
  c.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  // libjpeg takes marker data only between jpeg_start_compress and the first scanline.
  jpeg_write_icc_profile(&c, reinterpret_cast<const JOCTET*>(profile.data()),
                         static_cast<unsigned int>(profile.size()));
  const std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * c.input_components, 90);
  while (c.next_scanline < c.image_height) {
    JSAMPROW rows[1] = {const_cast<JSAMPLE*>(row.data())};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string jpeg(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  if (!swapSegments) return jpeg;
  // The segments follow one another: marker, length, "ICC_PROFILE\0", number, count, data.
  const std::size_t first = jpeg.find("\xff\xe2");
  auto segmentLength = [&](std::size_t at) {
    return 2 + (std::size_t(static_cast<unsigned char>(jpeg[at + 2])) << 8 |
                static_cast<unsigned char>(jpeg[at + 3]));
  };
  const std::size_t second = first + segmentLength(first);
  const std::size_t end = second + segmentLength(second);
  // Swapping needs a profile too big for one segment; with a single one, `second` lands on some
  // other marker.
  if (jpeg.compare(second, 2, "\xff\xe2") != 0) throw std::runtime_error("a single APP2 segment");
  // Only the order changes: each segment keeps its own number, so the file now carries 2 before 1.
  return jpeg.substr(0, first) + jpeg.substr(second, end - second) + jpeg.substr(first, second - first) +
         jpeg.substr(end);
}

std::string fakeIccProfile(std::size_t size, const char* space) {
  std::string profile(size, '\0');
  // i * 7 alone would repeat every 256 bytes; i / 251 shifts it, so byte 0 is 0 but byte 256 is 1,
  // and misplaced blocks differ.
  for (std::size_t i = 0; i < size; ++i) profile[i] = static_cast<char>(i * 7 + i / 251);
  const std::string head = be32(static_cast<std::uint32_t>(size));
  // The ICC header fields: size at 0, colour space at 16, signature at 36. `size` must be at least
  // 40 to hold them, and `space` must supply four characters.
  profile.replace(0, 4, head);
  profile.replace(16, 4, space, 4);
  profile.replace(36, 4, "acsp");
  return profile;
}

std::string iccpProfileOf(const std::string& png) {
  for (std::size_t pos = 8; pos + 12 <= png.size();) {
    const std::size_t length = std::size_t(static_cast<unsigned char>(png[pos])) << 24 |
                               std::size_t(static_cast<unsigned char>(png[pos + 1])) << 16 |
                               std::size_t(static_cast<unsigned char>(png[pos + 2])) << 8 |
                               static_cast<unsigned char>(png[pos + 3]);
    if (png.compare(pos + 4, 4, "iCCP") == 0) {
      const std::string data = png.substr(pos + 8, length);
      const std::size_t stream = data.find('\0') + 2;  // after the name and the method byte
      // uncompress needs its room up front; a profile above 16 MiB does not fit and ends in the
      // throw below.
      std::string profile(16 << 20, '\0');
      uLongf size = static_cast<uLongf>(profile.size());
      if (uncompress(reinterpret_cast<Bytef*>(profile.data()), &size,
                     reinterpret_cast<const Bytef*>(data.data() + stream),
                     static_cast<uLong>(data.size() - stream)) != Z_OK)
        throw std::runtime_error("iCCP chunk that does not inflate");
      profile.resize(size);
      return profile;
    }
    pos += 12 + length;
  }
  return {};
}

}  // namespace qs::testing
