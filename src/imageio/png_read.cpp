// PNG decoding: the common files without libpng (png_direct_read.cpp), everything else with
// libpng. libpng reports errors by longjmp, so the code that runs under setjmp keeps no C++
// objects of its own: everything it fills lives in the caller's frame.
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "imageio/codec_internal.h"

namespace qs::imageio {
namespace {

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  char message[200] = {};

  ~PngReader() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

// What the setjmp-guarded part learns of the file and allocates (in the caller's frame).
struct PngLayout {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int channels = 0;  // of the decoded rows: 1 (palette indices), 3 or 4
  png_colorp palette = nullptr;
  int paletteSize = 0;
  png_bytep paletteAlpha = nullptr;
  int paletteAlphaSize = 0;
};

void onError(png_structp png, png_const_charp msg) {
  auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
  std::snprintf(r->message, sizeof r->message, "%s", msg);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}  // ancillary trouble: the image itself is fine

void onRead(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  if (r->size - r->pos < length) png_error(png, "the file is truncated");
  std::memcpy(out, r->data + r->pos, length);
  r->pos += length;
}

// Reads the chunks before the image data. Returns false on a libpng error.
bool readHeader(PngReader& r, PngLayout& layout) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_read_fn(r.png, &r, onRead);
  png_read_info(r.png, r.info);
  png_get_IHDR(r.png, r.info, &layout.width, &layout.height, &layout.bitDepth, &layout.colorType, nullptr,
               nullptr, nullptr);
  return true;
}

// Sets the transformations; libpng then allocates its row buffers. Returns false on a libpng
// error.
bool setTransformations(PngReader& r, PngLayout& layout) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  const int bitDepth = layout.bitDepth;
  const bool hasTrns = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
  if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
    // Palette indices come back as they are, one a byte, and are looked up below.
    png_set_packing(r.png);
    png_get_PLTE(r.png, r.info, &layout.palette, &layout.paletteSize);
    if (hasTrns) {
      png_get_tRNS(r.png, r.info, &layout.paletteAlpha, &layout.paletteAlphaSize, nullptr);
    }
    layout.channels = 1;
  } else {
    if (bitDepth == 16) png_set_strip_16(r.png);  // keeps the high byte of each sample
    if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if (hasTrns) png_set_tRNS_to_alpha(r.png);
    png_set_gray_to_rgb(r.png);
    const bool alpha = hasTrns || (layout.colorType & PNG_COLOR_MASK_ALPHA) != 0;
    layout.channels = alpha ? 4 : 3;
  }
  png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  return true;
}

bool readRows(PngReader& r, png_bytepp rows) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_image(r.png, rows);
  png_read_end(r.png, nullptr);  // checks the rest of the stream (checksum, IEND)
  return true;
}

// A chunk that claims more bytes than the file holds means a truncated or corrupt file; libpng
// would first allocate and clear a buffer of the claimed size (up to 2 GB), so refuse it here.
void checkChunkLengths(const std::uint8_t* data, std::size_t size, const std::string& what) {
  std::size_t pos = 8;  // after the signature
  while (size - pos >= 8) {
    const std::uint32_t length = std::uint32_t{data[pos]} << 24 | std::uint32_t{data[pos + 1]} << 16 |
                                 std::uint32_t{data[pos + 2]} << 8 | data[pos + 3];
    const std::string type(reinterpret_cast<const char*>(data + pos + 4), 4);
    if (length > size - pos - 8 || size - pos - 8 - length < 4) {
      throw ImageError(what + ": broken PNG file (the file is truncated in its " + type + " chunk)");
    }
    pos += 12 + std::size_t{length};
    if (type == "IEND") return;
  }
}

std::uint32_t readBe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The uncompressed profile of an iCCP chunk's data (name, NUL, method 0, zlib stream); empty
// when it is damaged or larger than libpng itself would take (8 MB).
std::vector<std::uint8_t> inflateIccp(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kMaxProfileBytes = 8'000'000;
  const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, std::min<std::size_t>(size, 80)));
  if (nul == nullptr || nul == data || size - std::size_t(nul - data) < 2 || nul[1] != 0) return {};
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  std::vector<std::uint8_t> profile(std::min<std::size_t>(kMaxProfileBytes, 64 << 10));
  z.next_in = const_cast<Bytef*>(nul + 2);
  z.avail_in = static_cast<uInt>(size - std::size_t(nul - data) - 2);
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (z.total_out == profile.size()) {
      if (profile.size() == kMaxProfileBytes) break;
      profile.resize(std::min(kMaxProfileBytes, profile.size() * 2));
    }
    z.next_out = profile.data() + z.total_out;
    z.avail_out = static_cast<uInt>(profile.size() - z.total_out);
    rc = inflate(&z, Z_NO_FLUSH);
  }
  profile.resize(z.total_out);
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return {};
  return profile;
}

}  // namespace

std::vector<std::uint8_t> pngIccProfile(const std::uint8_t* data, std::size_t size) {
  // The chunk comes before the image data; libpng, too, drops one whose checksum is wrong.
  for (std::size_t pos = 8; size - pos >= 12;) {
    const std::uint32_t length = readBe32(data + pos);
    if (length > size - pos - 12) break;
    const std::uint8_t* type = data + pos + 4;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "iCCP", 4) == 0) {
      if (libdeflate_crc32(0, type, length + 4) != readBe32(type + 4 + length)) return {};
      return rgbIccProfile(inflateIccp(type + 4, length));
    }
    pos += 12 + std::size_t{length};
  }
  return {};
}

Image decodePng(const std::uint8_t* data, std::size_t size, const std::string& what) {
  checkChunkLengths(data, size, what);
  if (std::optional<Image> image = decodePngDirect(data, size)) return std::move(*image);
  return decodePngWithLibpng(data, size, what);
}

Image decodePngWithLibpng(const std::uint8_t* data, std::size_t size, const std::string& what) {
  checkChunkLengths(data, size, what);
  PngReader r;
  r.data = data;
  r.size = size;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, onError, onWarning);
  if (r.png != nullptr) r.info = png_create_info_struct(r.png);
  if (r.png == nullptr || r.info == nullptr) throw ImageError(what + ": out of memory");
  // The pixel limit below is ours; libpng's own width and height limits would refuse first.
  png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);

  PngLayout layout;
  if (!readHeader(r, layout)) throw ImageError(what + ": broken PNG file (" + r.message + ")");
  // Before libpng allocates anything as wide as a row.
  checkPixelLimit(layout.width, layout.height, what);
  if (!setTransformations(r, layout)) throw ImageError(what + ": broken PNG file (" + r.message + ")");

  const std::size_t rowBytes = png_get_rowbytes(r.png, r.info);
  if (rowBytes != std::size_t{layout.width} * layout.channels) {
    throw ImageError(what + ": unexpected PNG row layout");
  }
  std::vector<std::uint8_t> decoded(rowBytes * layout.height);
  std::vector<png_bytep> rows(layout.height);
  for (png_uint_32 y = 0; y < layout.height; ++y) rows[y] = decoded.data() + y * rowBytes;
  if (!readRows(r, rows.data())) throw ImageError(what + ": broken PNG file (" + r.message + ")");

  Image image;
  image.width = static_cast<int>(layout.width);
  image.height = static_cast<int>(layout.height);
  image.iccProfile = pngIccProfile(data, size);
  if (layout.colorType != PNG_COLOR_TYPE_PALETTE) {
    image.channels = layout.channels;
    image.pixels = std::move(decoded);
    return image;
  }

  image.channels = layout.paletteAlpha != nullptr ? 4 : 3;
  // An index past the palette's end is opaque black, as libpng and web browsers draw it.
  std::uint8_t lut[256][4] = {};
  for (auto& entry : lut) entry[3] = 255;
  for (int i = 0; i < layout.paletteSize; ++i) {
    lut[i][0] = layout.palette[i].red;
    lut[i][1] = layout.palette[i].green;
    lut[i][2] = layout.palette[i].blue;
    lut[i][3] = i < layout.paletteAlphaSize ? layout.paletteAlpha[i] : 255;
  }
  image.pixels.resize(decoded.size() * image.channels);
  std::uint8_t* out = image.pixels.data();
  for (const std::uint8_t index : decoded) {
    std::memcpy(out, lut[index], image.channels);
    out += image.channels;
  }
  return image;
}

}  // namespace qs::imageio
