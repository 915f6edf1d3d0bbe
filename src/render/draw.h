// Pixel operations of the renderer on decoded images: outlined characters, single pixels,
// the bicubic watermark resize and the alpha-masked paste. Everything outside the image is
// clipped without error.
#pragma once

#include "imageio/image.h"
#include "render/face.h"
#include "render/layout.h"

namespace qs {

// Blends coverage into the image: each channel becomes (out*(255-m) + ink*m)/255, rounded;
// on RGBA the alpha blends toward 255. (ox, oy) is where the bitmap's top-left pixel goes.
void blendCoverage(Image& img, const GlyphBitmap& bm, int ox, int oy, Rgb ink);

// Draws one character: its black outline, then the glyph in its colour over it. (x, y) is the
// left end of its advance on the top of its line; the face's ascender line passes through
// y + ascender.
void drawCharacter(Image& img, const Glyph& glyph, int ascender, int x, int y, Rgb fill);

// Sets one pixel (alpha 255 on RGBA).
void setPixel(Image& img, int x, int y, Rgb color);

// Gives every pixel that is not fully transparent alpha 10; an RGBA image only.
void fadeWatermark(Image& rgba);

// A resized copy of an RGBA image: premultiplied alpha, separable bicubic (a = -0.5, support
// widened by the scale when shrinking), horizontal pass first; the same size gives an exact
// copy. Sizes must be 1 or more.
Image resizeBicubic(const Image& rgba, int width, int height);

// A rectangle of pixels: its top-left corner and its size.
struct ImageRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Only the part `part` of resizeBicubic(rgba, width, height), with the very same pixels; time
// and memory go with the part's size, not the whole copy's. The part must lie inside the copy.
Image resizeBicubicPart(const Image& rgba, int width, int height, const ImageRect& part);

// Pastes an RGBA image at (x, y) with its own alpha as the mask on every channel of img.
void pasteWithAlpha(Image& img, const Image& rgba, int x, int y);

// The watermark copy's size and place on a screenshot (width and height of the screenshot,
// then of the watermark).
struct WatermarkPlacement {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
};
WatermarkPlacement placeWatermark(int imageWidth, int imageHeight, int wmWidth, int wmHeight);

}  // namespace qs
