/*
 * Blends glyph coverage into 8-bit images, and fades, scales, places and pastes a watermark.
 * Glyphs and watermark mix through the same rounded integer blend and are clipped to the target
 * image. Scaling works on premultiplied RGBA: it picks the input rows a part needs, runs a
 * horizontal and then a vertical bicubic pass over strips of columns, and divides the alpha out
 * again at the end. A part is filtered with positions taken from the whole copy, so it equals the
 * same area cut from the full result.
 */
#include "render/draw.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qs {

namespace {

// (v + 128 + ((v + 128) >> 8)) >> 8: v / 255 rounded, exact for 0 <= v <= 255 * 255.
inline std::uint8_t div255(unsigned v) {
  // For v = 65025 (255 * 255), t is 65153, t >> 8 is 254, and 65407 >> 8 gives 255.
  const unsigned t = v + 128;
  return static_cast<std::uint8_t>(((t >> 8) + t) >> 8);
}
// The weights 255 - m and m add up to 255, so with all inputs in 0..255 the sum stays in the range
// div255 is exact for.
inline std::uint8_t blend(unsigned m, unsigned under, unsigned over) {
  return div255(under * (255 - m) + over * m);
}

}  // namespace

void blendCoverage(Image& img, const GlyphBitmap& bm, int ox, int oy, Rgb ink) {
  // Clips the bitmap to the image in bitmap coordinates: with ox = -3 drawing starts at bitmap
  // column 3, and with ox = 95 in an image 100 wide it stops before column 5.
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
      // Must come before the blends: a hidden white under black ink at m = 128 would otherwise
      // show as grey 127.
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

// y is the top of the line, and a bitmap's top counts upwards from the baseline, hence the
// subtraction. The black outline goes first; in the other order it would darken the fill wherever
// the two overlap.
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
  // Partial alphas become 10 as well, so soft edges turn as strong as the inside; only fully
  // transparent pixels keep their value.
  for (std::size_t i = 3; i < rgba.pixels.size(); i += 4)
    if (rgba.pixels[i] != 0) rgba.pixels[i] = 10;
}

namespace {

// This leaves 22 fraction bits, so a weight of 1.0 is stored as 4194304.
constexpr int kPrecisionBits = 32 - 8 - 2;

// Cubic convolution kernel: 1 at 0, 0 at 1 and from 2 on, and negative in between, for example
// -0.0625 at 1.5. The negative part lets results overshoot 0..255, which is why clip8 is needed.
double bicubic(double x) {
  constexpr double a = -0.5;
  if (x < 0.0) x = -x;
  if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1;
  if (x < 2.0) return (((x - 5) * x + 8) * x - 4) * a;
  return 0.0;
}

// The filter of one axis: for an output pixel, the first input pixel, the number of input
// pixels and their fixed-point weights. Computed per output pixel, so that a part of a huge
// copy needs no table as long as the whole copy.
class AxisFilter {
 public:
  // Shrinking widens the kernel by the ratio so that no input pixel is skipped; enlarging keeps a
  // reach of 2. From 100 to 20 pixels the scale is 5, the support 10 and ksize_ 21.
  AxisFilter(int inSize, int outSize)
      : inSize_(inSize),
        scale_(static_cast<double>(inSize) / outSize),
        filterscale_(std::max(scale_, 1.0)),
        support_(2.0 * filterscale_),
        ksize_(static_cast<int>(std::ceil(support_)) * 2 + 1),
        k_(static_cast<std::size_t>(ksize_)),
        weights_(static_cast<std::size_t>(ksize_)) {}

  // Fills first(), count() and weights() for output pixel xx.
  void select(int xx) {
    // Pixel centres lie at halves. From 100 to 20 pixels, output 10 has its centre at 52.5 and
    // reads inputs 43 to 62; output 0 would start at -7 and is cut to 0 to 12.
    const double center = (xx + 0.5) * scale_;
    const double ss = 1.0 / filterscale_;
    int xmin = static_cast<int>(center - support_ + 0.5);
    if (xmin < 0) xmin = 0;
    int xmax = static_cast<int>(center + support_ + 0.5);
    if (xmax > inSize_) xmax = inSize_;
    // From here on xmax is a count, no longer an end position.
    xmax -= xmin;
    double ww = 0.0;
    for (int x = 0; x < xmax; ++x) {
      k_[x] = bicubic((x + xmin - center + 0.5) * ss);
      ww += k_[x];
    }
    // Dividing by the sum makes weights cut off at a border add up to 1 again, so flat areas keep
    // their brightness there.
    for (int x = 0; x < xmax; ++x) {
      const double w = ww != 0.0 ? k_[x] / ww : k_[x];
      // The cast truncates towards zero, so the half is added away from zero to round either sign
      // to the nearest.
      weights_[x] =
          static_cast<int>(w < 0 ? -0.5 + w * (1 << kPrecisionBits) : 0.5 + w * (1 << kPrecisionBits));
    }
    first_ = xmin;
    count_ = std::max(xmax, 0);
  }
  int first() const { return first_; }
  int count() const { return count_; }
  // The next select() overwrites these weights in place.
  const int* weights() const { return weights_.data(); }

 private:
  // The constructor derives each of these from earlier ones, so the order of declaration matters.
  int inSize_;
  double scale_, filterscale_, support_;
  int ksize_;
  std::vector<double> k_;
  std::vector<int> weights_;
  int first_ = 0, count_ = 0;
};

// Expects the rounding half to be in v already, as both passes start their sums with it.
inline std::uint8_t clip8(long long v) {
  if (v >= (1LL << kPrecisionBits << 8)) return 255;
  if (v <= 0) return 0;
  return static_cast<std::uint8_t>(v >> kPrecisionBits);
}

// Premultiplied copies of the rows [from, to) of an RGBA image.
Image premultipliedRows(const Image& rgba, int from, int to) {
  Image out{
      rgba.width, to - from, 4,
      std::vector<std::uint8_t>(rgba.row(from), rgba.row(from) + std::size_t(to - from) * rgba.width * 4)};
  for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
    // Weighting colour by alpha keeps the hidden colour of transparent pixels from bleeding into
    // visible edges.
    const unsigned a = out.pixels[i + 3];
    for (int b = 0; b < 3; ++b) out.pixels[i + b] = div255(out.pixels[i + b] * a);
  }
  return out;
}

// Output columns [x0, x0 + w) of the horizontal pass over every row of `in`.
Image resampleHorizontal(const Image& in, int outWidth, int x0, int w) {
  // Built for the full widths, not for w, so neighbouring strips meet without a seam.
  AxisFilter f(in.width, outWidth);
  Image out{w, in.height, 4, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * in.height * 4)};
  for (int xx = 0; xx < w; ++xx) {
    f.select(x0 + xx);
    const int* k = f.weights();
    for (int y = 0; y < in.height; ++y) {
      const std::uint8_t* src = in.row(y) + static_cast<std::size_t>(f.first()) * 4;
      std::uint8_t* dst = out.row(y) + static_cast<std::size_t>(xx) * 4;
      for (int b = 0; b < 4; ++b) {
        long long ss = 1LL << (kPrecisionBits - 1);
        for (int x = 0; x < f.count(); ++x) ss += static_cast<long long>(src[x * 4 + b]) * k[x];
        dst[b] = clip8(ss);
      }
    }
  }
  return out;
}

// Output rows [y0, y0 + out.height) of the vertical pass, written into the columns [x, x +
// in.width) of `out`; `in` holds the input rows from `inFirst` on.
void resampleVertical(const Image& in, int inFirst, int inHeight, int outHeight, int y0, Image& out, int x) {
  AxisFilter f(inHeight, outHeight);
  for (int yy = 0; yy < out.height; ++yy) {
    f.select(y0 + yy);
    const int* k = f.weights();
    std::uint8_t* dst = out.row(yy) + static_cast<std::size_t>(x) * 4;
    for (int xb = 0; xb < in.width * 4; ++xb) {
      long long ss = 1LL << (kPrecisionBits - 1);
      // first() counts from the top of the whole input, while row 0 of `in` is input row inFirst.
      for (int y = 0; y < f.count(); ++y)
        ss += static_cast<long long>(in.row(f.first() - inFirst + y)[xb]) * k[y];
      dst[xb] = clip8(ss);
    }
  }
}

}  // namespace

Image resizeBicubic(const Image& rgba, int width, int height) {
  return resizeBicubicPart(rgba, width, height, {0, 0, width, height});
}

Image resizeBicubicPart(const Image& rgba, int width, int height, const ImageRect& part) {
  if (rgba.channels != 4) throw std::invalid_argument("resizeBicubic needs four channels");
  if (width < 1 || height < 1) throw std::invalid_argument("resizeBicubic needs a size of 1 or more");
  // Compared by subtraction, since part.x + part.width could overflow an int.
  if (part.x < 0 || part.y < 0 || part.width < 1 || part.height < 1 || part.x > width - part.width ||
      part.y > height - part.height)
    throw std::invalid_argument("resizeBicubicPart needs a part inside the copy");
  Image out{part.width, part.height, 4,
            std::vector<std::uint8_t>(static_cast<std::size_t>(part.width) * part.height * 4)};
  // Premultiplying would not be exact: colour 200 at alpha 10 becomes 8 and comes back as 204.
  if (width == rgba.width && height == rgba.height) {  // same size: an exact copy
    for (int y = 0; y < part.height; ++y) {
      const std::uint8_t* src = rgba.row(part.y + y) + static_cast<std::size_t>(part.x) * 4;
      std::copy(src, src + static_cast<std::size_t>(part.width) * 4, out.row(y));
    }
    return out;
  }
  // The input rows that the part's output rows read.
  const bool vertical = height != rgba.height;
  int rowFrom = part.y, rowTo = part.y + part.height;
  if (vertical) {
    // The filter window only moves down as the output row grows, so the part's first and last rows
    // bound all the input needed.
    AxisFilter f(rgba.height, height);
    f.select(part.y);
    rowFrom = f.first();
    f.select(part.y + part.height - 1);
    rowTo = std::max(rowFrom, f.first() + f.count());
  }
  const Image rows = premultipliedRows(rgba, rowFrom, rowTo);
  // In strips of columns, so that the horizontal pass's rows stay small beside a huge part.
  constexpr int kStrip = 4096;
  for (int x = 0; x < part.width; x += kStrip) {
    const int w = std::min(kStrip, part.width - x);
    Image strip;
    if (width != rgba.width) {
      strip = resampleHorizontal(rows, width, part.x + x, w);
    } else {
      strip =
          Image{w, rows.height, 4, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * rows.height * 4)};
      for (int y = 0; y < rows.height; ++y) {
        const std::uint8_t* src = rows.row(y) + static_cast<std::size_t>(part.x + x) * 4;
        std::copy(src, src + static_cast<std::size_t>(w) * 4, strip.row(y));
      }
    }
    if (vertical) {
      resampleVertical(strip, rowFrom, rgba.height, height, part.y, out, x);
    } else {
      // Without a vertical pass rowFrom is part.y, so strip rows and output rows match one to one.
      for (int y = 0; y < part.height; ++y)
        std::copy(strip.row(y), strip.row(y) + static_cast<std::size_t>(w) * 4,
                  out.row(y) + static_cast<std::size_t>(x) * 4);
    }
  }
  for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
    const unsigned a = out.pixels[i + 3];
    // Alpha 0 would divide by zero, and 255 changes nothing. The cap below is for overshoot:
    // colour 12 at alpha 10 would give 306.
    if (a == 0 || a == 255) continue;
    for (int b = 0; b < 3; ++b)
      out.pixels[i + b] = static_cast<std::uint8_t>(std::min(255u, 255u * out.pixels[i + b] / a));
  }
  return out;
}

// The source must have four channels; a three-channel target takes its colours only. Parts outside
// the target are dropped.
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
  // Keeps the watermark's proportions, so wmWidth must not be 0: a 400 by 200 mark on an image
  // 1000 wide becomes 200 by 100.
  p.height = static_cast<int>(
      std::nearbyint(static_cast<double>(wmHeight) / static_cast<double>(wmWidth) * p.width));
  // Each half is rounded down by itself: widths 1004 and 201 give 402, where halving the
  // difference would give 401.
  p.x = imageWidth / 2 - p.width / 2;
  p.y = imageHeight / 2 - p.height / 2;
  return p;
}

}  // namespace qs
