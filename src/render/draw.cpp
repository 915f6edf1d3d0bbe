#include "render/draw.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qs {

namespace {

// (v + 128 + ((v + 128) >> 8)) >> 8: v / 255 rounded, exact for 0 <= v <= 255 * 255.
inline std::uint8_t div255(unsigned v) {
  const unsigned t = v + 128;
  return static_cast<std::uint8_t>(((t >> 8) + t) >> 8);
}
inline std::uint8_t blend(unsigned m, unsigned under, unsigned over) {
  return div255(under * (255 - m) + over * m);
}

}  // namespace

void blendCoverage(Image& img, const GlyphBitmap& bm, int ox, int oy, Rgb ink) {
  const int x0 = std::max(0, -ox), x1 = std::min(bm.width, img.width - ox);
  const int y0 = std::max(0, -oy), y1 = std::min(bm.rows, img.height - oy);
  if (x0 >= x1 || y0 >= y1) return;
  const unsigned ir = static_cast<unsigned>(ink.r), ig = static_cast<unsigned>(ink.g),
                 ib = static_cast<unsigned>(ink.b);
  const int ch = img.channels;
  for (int r = y0; r < y1; ++r) {
    const std::uint8_t* cov = bm.coverage.data() + static_cast<std::size_t>(r) * bm.width;
    std::uint8_t* px = img.row(oy + r) + static_cast<std::size_t>(ox + x0) * ch;
    for (int c = x0; c < x1; ++c, px += ch) {
      const unsigned m = cov[c];
      if (m == 0) continue;
      if (ch == 4 && px[3] == 0) {
        // A fully transparent pixel takes the ink's colour outright; only its alpha blends.
        px[0] = static_cast<std::uint8_t>(ir);
        px[1] = static_cast<std::uint8_t>(ig);
        px[2] = static_cast<std::uint8_t>(ib);
        px[3] = static_cast<std::uint8_t>(m);
        continue;
      }
      px[0] = blend(m, px[0], ir);
      px[1] = blend(m, px[1], ig);
      px[2] = blend(m, px[2], ib);
      if (ch == 4) px[3] = blend(m, px[3], 255);
    }
  }
}

void drawCharacter(Image& img, const Glyph& glyph, int ascender, int x, int y, Rgb fill) {
  const int baseline = y + ascender;
  blendCoverage(img, glyph.outline, x + glyph.outline.left, baseline - glyph.outline.top, {0, 0, 0});
  blendCoverage(img, glyph.fill, x + glyph.fill.left, baseline - glyph.fill.top, fill);
}

void setPixel(Image& img, int x, int y, Rgb color) {
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
  std::uint8_t* px = img.row(y) + static_cast<std::size_t>(x) * img.channels;
  px[0] = static_cast<std::uint8_t>(color.r);
  px[1] = static_cast<std::uint8_t>(color.g);
  px[2] = static_cast<std::uint8_t>(color.b);
  if (img.channels == 4) px[3] = 255;
}

void fadeWatermark(Image& rgba) {
  if (rgba.channels != 4) throw std::invalid_argument("the watermark needs four channels");
  for (std::size_t i = 3; i < rgba.pixels.size(); i += 4)
    if (rgba.pixels[i] != 0) rgba.pixels[i] = 10;
}

namespace {

constexpr int kPrecisionBits = 32 - 8 - 2;

double bicubic(double x) {
  constexpr double a = -0.5;
  if (x < 0.0) x = -x;
  if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1;
  if (x < 2.0) return (((x - 5) * x + 8) * x - 4) * a;
  return 0.0;
}

// Fixed-point filter weights of one axis: for each output pixel the first input pixel, the
// number of input pixels and their weights.
struct Coefficients {
  int ksize = 0;
  std::vector<int> first, count;
  std::vector<int> weights;  // ksize per output pixel
};

Coefficients coefficients(int inSize, int outSize) {
  const double scale = static_cast<double>(inSize) / outSize;
  const double filterscale = std::max(scale, 1.0);
  const double support = 2.0 * filterscale;
  Coefficients c;
  c.ksize = static_cast<int>(std::ceil(support)) * 2 + 1;
  c.first.resize(outSize);
  c.count.resize(outSize);
  c.weights.assign(static_cast<std::size_t>(outSize) * c.ksize, 0);
  std::vector<double> k(c.ksize);
  for (int xx = 0; xx < outSize; ++xx) {
    const double center = (xx + 0.5) * scale;
    const double ss = 1.0 / filterscale;
    int xmin = static_cast<int>(center - support + 0.5);
    if (xmin < 0) xmin = 0;
    int xmax = static_cast<int>(center + support + 0.5);
    if (xmax > inSize) xmax = inSize;
    xmax -= xmin;
    double ww = 0.0;
    for (int x = 0; x < xmax; ++x) {
      k[x] = bicubic((x + xmin - center + 0.5) * ss);
      ww += k[x];
    }
    for (int x = 0; x < xmax; ++x) {
      const double w = ww != 0.0 ? k[x] / ww : k[x];
      c.weights[static_cast<std::size_t>(xx) * c.ksize + x] =
          static_cast<int>(w < 0 ? -0.5 + w * (1 << kPrecisionBits) : 0.5 + w * (1 << kPrecisionBits));
    }
    c.first[xx] = xmin;
    c.count[xx] = xmax;
  }
  return c;
}

inline std::uint8_t clip8(long long v) {
  if (v >= (1LL << kPrecisionBits << 8)) return 255;
  if (v <= 0) return 0;
  return static_cast<std::uint8_t>(v >> kPrecisionBits);
}

Image resampleHorizontal(const Image& in, int outWidth) {
  const Coefficients c = coefficients(in.width, outWidth);
  Image out{outWidth, in.height, 4,
            std::vector<std::uint8_t>(static_cast<std::size_t>(outWidth) * in.height * 4)};
  for (int y = 0; y < in.height; ++y) {
    const std::uint8_t* src = in.row(y);
    std::uint8_t* dst = out.row(y);
    for (int xx = 0; xx < outWidth; ++xx) {
      const int* k = &c.weights[static_cast<std::size_t>(xx) * c.ksize];
      for (int b = 0; b < 4; ++b) {
        long long ss = 1LL << (kPrecisionBits - 1);
        for (int x = 0; x < c.count[xx]; ++x)
          ss += static_cast<long long>(src[(c.first[xx] + x) * 4 + b]) * k[x];
        dst[xx * 4 + b] = clip8(ss);
      }
    }
  }
  return out;
}

Image resampleVertical(const Image& in, int outHeight) {
  const Coefficients c = coefficients(in.height, outHeight);
  Image out{in.width, outHeight, 4,
            std::vector<std::uint8_t>(static_cast<std::size_t>(in.width) * outHeight * 4)};
  for (int yy = 0; yy < outHeight; ++yy) {
    const int* k = &c.weights[static_cast<std::size_t>(yy) * c.ksize];
    std::uint8_t* dst = out.row(yy);
    for (int xb = 0; xb < in.width * 4; ++xb) {
      long long ss = 1LL << (kPrecisionBits - 1);
      for (int y = 0; y < c.count[yy]; ++y) ss += static_cast<long long>(in.row(c.first[yy] + y)[xb]) * k[y];
      dst[xb] = clip8(ss);
    }
  }
  return out;
}

}  // namespace

Image resizeBicubic(const Image& rgba, int width, int height) {
  if (rgba.channels != 4) throw std::invalid_argument("resizeBicubic needs four channels");
  if (width < 1 || height < 1) throw std::invalid_argument("resizeBicubic needs a size of 1 or more");
  Image work = rgba;
  if (width == work.width && height == work.height) return work;  // same size: an exact copy
  for (std::size_t i = 0; i < work.pixels.size(); i += 4) {
    const unsigned a = work.pixels[i + 3];
    for (int b = 0; b < 3; ++b) work.pixels[i + b] = div255(work.pixels[i + b] * a);
  }
  if (width != work.width) work = resampleHorizontal(work, width);
  if (height != work.height) work = resampleVertical(work, height);
  for (std::size_t i = 0; i < work.pixels.size(); i += 4) {
    const unsigned a = work.pixels[i + 3];
    if (a == 0 || a == 255) continue;
    for (int b = 0; b < 3; ++b)
      work.pixels[i + b] = static_cast<std::uint8_t>(std::min(255u, 255u * work.pixels[i + b] / a));
  }
  return work;
}

void pasteWithAlpha(Image& img, const Image& rgba, int x, int y) {
  const int x0 = std::max(0, -x), x1 = std::min(rgba.width, img.width - x);
  const int y0 = std::max(0, -y), y1 = std::min(rgba.height, img.height - y);
  const int ch = img.channels;
  for (int r = y0; r < y1; ++r) {
    const std::uint8_t* src = rgba.row(r) + static_cast<std::size_t>(x0) * 4;
    std::uint8_t* dst = img.row(y + r) + static_cast<std::size_t>(x + x0) * ch;
    for (int c = x0; c < x1; ++c, src += 4, dst += ch) {
      const unsigned m = src[3];
      if (m == 0) continue;
      for (int b = 0; b < ch; ++b) dst[b] = blend(m, dst[b], src[b]);
    }
  }
}

WatermarkPlacement placeWatermark(int imageWidth, int imageHeight, int wmWidth, int wmHeight) {
  WatermarkPlacement p;
  p.width = (imageWidth * 2 + 5) / 10;  // width / 5 to the nearest; never a tie
  p.height = static_cast<int>(
      std::nearbyint(static_cast<double>(wmHeight) / static_cast<double>(wmWidth) * p.width));
  p.x = imageWidth / 2 - p.width / 2;
  p.y = imageHeight / 2 - p.height / 2;
  return p;
}

}  // namespace qs
