// PNG encoding with libpng (zlib level 6, adaptive filters).
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "imageio/codec_internal.h"

namespace qs::imageio {
namespace {

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<std::uint8_t>* out = nullptr;
  char message[200] = {};

  ~PngWriter() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  }
};

void onError(png_structp png, png_const_charp msg) {
  auto* w = static_cast<PngWriter*>(png_get_error_ptr(png));
  std::snprintf(w->message, sizeof w->message, "%s", msg);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void onWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* w = static_cast<PngWriter*>(png_get_io_ptr(png));
  w->out->insert(w->out->end(), data, data + length);
}

void onFlush(png_structp) {}

bool encode(PngWriter& w, const Image& image, png_bytepp rows) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_set_write_fn(w.png, &w, onWrite, onFlush);
  png_set_IHDR(w.png, w.info, image.width, image.height, 8,
               image.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(w.png, 6);
  png_write_info(w.png, w.info);
  png_write_image(w.png, rows);
  png_write_end(w.png, nullptr);
  return true;
}

}  // namespace

std::vector<std::uint8_t> encodePng(const Image& image) {
  if (image.channels != 3 && image.channels != 4) {
    throw ImageError("cannot encode image: " + std::to_string(image.channels) + " channels");
  }
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != std::size_t(image.width) * image.height * image.channels) {
    throw ImageError("cannot encode image: its size does not match its pixels");
  }
  std::vector<std::uint8_t> out;
  PngWriter w;
  w.out = &out;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, onError, onWarning);
  if (w.png != nullptr) w.info = png_create_info_struct(w.png);
  if (w.png == nullptr || w.info == nullptr) throw ImageError("cannot encode image: out of memory");
  std::vector<png_bytep> rows(image.height);
  for (int y = 0; y < image.height; ++y) rows[y] = const_cast<std::uint8_t*>(image.row(y));
  if (!encode(w, image, rows.data())) throw ImageError(std::string("cannot encode image: ") + w.message);
  return out;
}

}  // namespace qs::imageio
