// JPEG decoding with libjpeg-turbo at its default settings (accurate integer IDCT, fancy
// upsampling), which give the same pixels as the usual imaging libraries. libjpeg reports
// errors by longjmp, so the guarded code keeps no C++ objects of its own.
// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imageio/codec_internal.h"

namespace qs::imageio {
namespace {

// Real encoders write a handful of scans (about ten for a progressive file); a file with
// hundreds more repeats work on the whole picture for each one, a "scan bomb".
constexpr int kMaxScans = 256;

struct JpegReader {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  bool created = false;

  ~JpegReader() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

[[noreturn]] void onErrorExit(j_common_ptr cinfo) {
  auto* r = reinterpret_cast<JpegReader*>(cinfo->client_data);
  (*cinfo->err->format_message)(cinfo, r->message);
  std::longjmp(r->jump, 1);
}

// Warnings are silent, except two. Running out of data: libjpeg would fill the rest of the
// picture with grey, and a truncated screenshot must be refused instead. An inconsistent
// progression: scans that repeat or contradict earlier ones, which no encoder writes but
// scan bombs do.
void onMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* r = reinterpret_cast<JpegReader*>(cinfo->client_data);
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
    std::snprintf(r->message, sizeof r->message, "the file is truncated");
    std::longjmp(r->jump, 1);
  }
  if (cinfo->err->msg_code == JWRN_BOGUS_PROGRESSION) {
    (*cinfo->err->format_message)(cinfo, r->message);
    std::longjmp(r->jump, 1);
  }
}

// Called by libjpeg as it works through the file, scan after scan.
void onProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
  auto* r = reinterpret_cast<JpegReader*>(cinfo->client_data);
  std::snprintf(r->message, sizeof r->message, "more than %d scans", kMaxScans);
  std::longjmp(r->jump, 1);
}

struct JpegLayout {
  JDIMENSION width = 0;
  JDIMENSION height = 0;
  bool cmyk = false;
  bool adobeInverted = false;
  JOCTET* icc = nullptr;  // malloc'ed by libjpeg; the caller frees it
  unsigned int iccSize = 0;
};

bool readHeader(JpegReader& r, const std::uint8_t* data, std::size_t size, JpegLayout& layout) {
  if (setjmp(r.jump)) return false;
  jpeg_create_decompress(&r.cinfo);  // clears everything but the error handler and client data
  r.created = true;
  r.cinfo.progress = &r.progress;
  jpeg_mem_src(&r.cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&r.cinfo, JPEG_APP0 + 2, 0xffff);  // where the colour profile travels
  jpeg_read_header(&r.cinfo, TRUE);
  layout.width = r.cinfo.image_width;
  layout.height = r.cinfo.image_height;
  const J_COLOR_SPACE space = r.cinfo.jpeg_color_space;
  layout.cmyk = space == JCS_CMYK || space == JCS_YCCK;
  // Adobe's CMYK files store every ink inverted, and say so with their APP14 marker.
  layout.adobeInverted = layout.cmyk && r.cinfo.saw_Adobe_marker;
  r.cinfo.out_color_space = layout.cmyk ? JCS_CMYK : JCS_RGB;
  // The profile's pieces joined in their numbered order; a damaged set is only a warning.
  jpeg_read_icc_profile(&r.cinfo, &layout.icc, &layout.iccSize);
  return true;
}

// Decodes every scanline into `out` (width * height * components bytes, caller-owned).
bool readScanlines(JpegReader& r, std::uint8_t* out, std::size_t stride) {
  if (setjmp(r.jump)) return false;
  jpeg_start_decompress(&r.cinfo);
  while (r.cinfo.output_scanline < r.cinfo.output_height) {
    JSAMPROW row = out + r.cinfo.output_scanline * stride;
    jpeg_read_scanlines(&r.cinfo, &row, 1);
  }
  jpeg_finish_decompress(&r.cinfo);
  return true;
}

bool startDecompress(JpegReader& r, int& components) {
  if (setjmp(r.jump)) return false;
  jpeg_calc_output_dimensions(&r.cinfo);
  components = r.cinfo.out_color_components;
  return true;
}

// (255 - c) * (255 - k) / 255 with the imaging library's rounding, on true ink values.
std::uint8_t inkToRgb(int ink, int black) {
  const int nk = 255 - black;
  const int t = ink * nk + 128;
  return static_cast<std::uint8_t>(nk - (((t >> 8) + t) >> 8));
}

}  // namespace

Image decodeJpeg(const std::uint8_t* data, std::size_t size, const std::string& what) {
  JpegReader r;
  r.cinfo.err = jpeg_std_error(&r.err);
  r.err.error_exit = onErrorExit;
  r.err.emit_message = onMessage;
  r.progress.progress_monitor = onProgress;
  r.cinfo.client_data = &r;

  JpegLayout layout;
  if (!readHeader(r, data, size, layout)) {
    throw ImageError(what + ": broken JPEG file (" + r.message + ")");
  }
  struct Free {
    void operator()(JOCTET* p) const { std::free(p); }
  };
  const std::unique_ptr<JOCTET, Free> iccOwner(layout.icc);
  std::vector<std::uint8_t> icc(layout.icc, layout.icc + layout.iccSize);
  checkPixelLimit(layout.width, layout.height, what);
  int components = 0;
  if (!startDecompress(r, components)) {
    throw ImageError(what + ": broken JPEG file (" + r.message + ")");
  }
  if (components != (layout.cmyk ? 4 : 3)) throw ImageError(what + ": unsupported JPEG colours");

  const std::size_t stride = std::size_t{layout.width} * components;
  std::vector<std::uint8_t> decoded(stride * layout.height);
  if (!readScanlines(r, decoded.data(), stride)) {
    throw ImageError(what + ": broken JPEG file (" + r.message + ")");
  }

  Image image;
  image.width = static_cast<int>(layout.width);
  image.height = static_cast<int>(layout.height);
  image.channels = 3;
  image.iccProfile = rgbIccProfile(std::move(icc));
  if (!layout.cmyk) {
    image.pixels = std::move(decoded);
    return image;
  }
  image.pixels.resize(std::size_t{layout.width} * layout.height * 3);
  const std::uint8_t* in = decoded.data();
  std::uint8_t* out = image.pixels.data();
  for (std::size_t i = 0, n = std::size_t{layout.width} * layout.height; i < n; ++i, in += 4) {
    const int flip = layout.adobeInverted ? 255 : 0;
    const int k = in[3] ^ flip;
    for (int c = 0; c < 3; ++c) *out++ = inkToRgb(in[c] ^ flip, k);
  }
  return image;
}

}  // namespace qs::imageio
