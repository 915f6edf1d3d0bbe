// PNG decoding without libpng for the files screenshots come as: 8-bit grey, grey+alpha, RGB,
// RGBA and palette, not interlaced, without tRNS. The chunks are read here (every checksum
// checked), the image data inflated by libdeflate in one call into its exact size, and the rows
// unfiltered in place. Anything else, and anything unusual or damaged, is left to libpng, which
// then decodes it or says what is wrong: so this path gives what libpng would give. The one
// difference lies in libdeflate: a stream using the fixed code's reserved symbols (which no
// encoder writes, zlib refuses them) is read with them taken as their neighbours, as long as
// the stream's checksum matches.
#include <libdeflate.h>

#include <cstring>
#include <memory>

#include "imageio/codec_internal.h"
#include "imageio/png_filter.h"

namespace qs::imageio {
namespace {

// An ancillary chunk longer than this goes to libpng, which refuses those over its own limit.
constexpr std::uint32_t kMaxAncillaryBytes = 1u << 20;

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool isLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int colorType = 0;
  int samples = 0;  // bytes a pixel in the file
};

// The file's chunks as far as this path needs them.
struct Chunks {
  Header header;
  const std::uint8_t* palette = nullptr;  // PLTE data
  std::size_t paletteEntries = 0;
  std::vector<std::pair<const std::uint8_t*, std::size_t>> idat;
};

bool readHeader(const std::uint8_t* data, Header& h) {
  h.width = be32(data);
  h.height = be32(data + 4);
  const int depth = data[8];
  h.colorType = data[9];
  if (h.width == 0 || h.height == 0 || h.width > 0x7fffffffu || h.height > 0x7fffffffu) return false;
  if (depth != 8 || data[10] != 0 || data[11] != 0 || data[12] != 0)
    return false;  // method, filter, interlace
  switch (h.colorType) {
    case 0:
      h.samples = 1;
      break;
    case 2:
      h.samples = 3;
      break;
    case 3:
      h.samples = 1;
      break;
    case 4:
      h.samples = 2;
      break;
    case 6:
      h.samples = 4;
      break;
    default:
      return false;
  }
  return true;
}

// Walks every chunk up to IEND; false as soon as anything is not as a plain file has it.
bool readChunks(const std::uint8_t* data, std::size_t size, Chunks& c) {
  std::size_t pos = 8;
  bool sawIdat = false, idatEnded = false, sawEnd = false;
  while (!sawEnd) {
    if (size - pos < 12) return false;
    const std::uint32_t length = be32(data + pos);
    const std::uint8_t* type = data + pos + 4;
    if (length > size - pos - 12) return false;
    if (!isLetter(type[0]) || !isLetter(type[1]) || !isLetter(type[2]) || !isLetter(type[3])) return false;
    if (libdeflate_crc32(0, type, std::size_t{length} + 4) != be32(type + 4 + length)) return false;
    const std::uint8_t* body = type + 4;
    const bool first = pos == 8;
    pos += 12 + std::size_t{length};
    if (first != (std::memcmp(type, "IHDR", 4) == 0)) return false;
    if (std::memcmp(type, "IDAT", 4) == 0) {
      if (idatEnded) return false;
      sawIdat = true;
      c.idat.emplace_back(body, length);
      continue;
    }
    idatEnded = sawIdat;
    if (first) {
      if (length != 13 || !readHeader(body, c.header)) return false;
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      // Grey files must not have one; colour files may suggest one, which changes nothing.
      if (sawIdat || c.palette != nullptr || c.header.colorType == 0 || c.header.colorType == 4) return false;
      if (length == 0 || length > 768 || length % 3 != 0) return false;
      c.palette = body;
      c.paletteEntries = length / 3;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      if (length != 0 || !sawIdat) return false;
      sawEnd = true;
    } else if (std::memcmp(type, "tRNS", 4) == 0 || (type[0] & 0x20) == 0 || length > kMaxAncillaryBytes) {
      return false;  // transparency keys, unknown critical chunks, huge ancillary ones
    }
  }
  return c.header.colorType != 3 || c.palette != nullptr;
}

using Decompressor = std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)>;

}  // namespace

std::optional<Image> decodePngDirect(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return std::nullopt;  // the signature, checked by the caller
  Chunks c;
  if (!readChunks(data, size, c)) return std::nullopt;
  const Header& h = c.header;
  // Over the limit: libpng's path refuses it with the usual message, before any allocation.
  if (std::uint64_t{h.width} * h.height > kMaxImagePixels) return std::nullopt;

  // The image data as one zlib stream; a single IDAT (the usual case) is used where it lies.
  std::vector<std::uint8_t> joined;
  const std::uint8_t* stream = c.idat.front().first;
  std::size_t streamSize = c.idat.front().second;
  if (c.idat.size() > 1) {
    std::size_t total = 0;
    for (const auto& [p, n] : c.idat) total += n;
    joined.reserve(total);
    for (const auto& [p, n] : c.idat) joined.insert(joined.end(), p, p + n);
    stream = joined.data();
    streamSize = joined.size();
  }
  const std::size_t rowBytes = std::size_t{h.width} * h.samples;
  const std::size_t stride = rowBytes + 1;
  // libpng inflates with the window the zlib header names, libdeflate with no limit: they agree
  // on a stream with the full 32 KiB window, and on one whose whole output fits its window (the
  // smaller windows encoders choose for small images).
  if (streamSize < 2 || (stream[0] & 0x0f) != 8 || (stream[0] >> 4) > 7) return std::nullopt;
  if ((stream[0] >> 4) < 7 && stride * h.height > std::size_t{256} << (stream[0] >> 4)) return std::nullopt;

  std::vector<std::uint8_t> raw(stride * h.height);
  const Decompressor decompressor(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!decompressor) return std::nullopt;
  std::size_t used = 0;
  // Exactly the rows' size: fewer or more bytes, extra data after the stream, a bad checksum:
  // libpng's path says which.
  if (libdeflate_zlib_decompress_ex(decompressor.get(), stream, streamSize, raw.data(), raw.size(), &used,
                                    nullptr) != LIBDEFLATE_SUCCESS ||
      used != streamSize) {
    return std::nullopt;
  }
  std::vector<std::uint8_t>().swap(joined);

  for (std::uint32_t y = 0; y < h.height; ++y) {
    std::uint8_t* row = raw.data() + stride * y;
    const std::uint8_t* prev = y > 0 ? row - stride + 1 : nullptr;
    if (!unfilterRow(row[0], row + 1, prev, rowBytes, h.samples)) return std::nullopt;
  }

  Image image;
  image.width = static_cast<int>(h.width);
  image.height = static_cast<int>(h.height);
  image.iccProfile = pngIccProfile(data, size);
  const std::size_t pixels = std::size_t{h.width} * h.height;
  if (h.colorType == 2 || h.colorType == 6) {
    // The rows close up over their filter bytes, in place.
    image.channels = h.samples;
    for (std::uint32_t y = 0; y < h.height; ++y)
      std::memmove(raw.data() + rowBytes * y, raw.data() + stride * y + 1, rowBytes);
    raw.resize(pixels * h.samples);
    image.pixels = std::move(raw);
    return image;
  }

  image.channels = h.colorType == 4 ? 4 : 3;
  image.pixels.resize(pixels * image.channels);
  std::uint8_t* out = image.pixels.data();
  if (h.colorType == 3) {
    // An index past the palette's end is opaque black, as libpng draws it.
    std::uint8_t lut[256][3] = {};
    std::memcpy(lut, c.palette, c.paletteEntries * 3);
    for (std::uint32_t y = 0; y < h.height; ++y) {
      const std::uint8_t* in = raw.data() + stride * y + 1;
      for (std::uint32_t x = 0; x < h.width; ++x, out += 3) std::memcpy(out, lut[in[x]], 3);
    }
  } else {
    for (std::uint32_t y = 0; y < h.height; ++y) {
      const std::uint8_t* in = raw.data() + stride * y + 1;
      for (std::uint32_t x = 0; x < h.width; ++x, in += h.samples) {
        out[0] = out[1] = out[2] = in[0];
        if (h.colorType == 4) out[3] = in[1];
        out += image.channels;
      }
    }
  }
  return image;
}

}  // namespace qs::imageio
