// Prepares a game screenshot for the OCR engine: chat characters are drawn in a colour with a
// 3-pixel black outline, so the characters' fill is found as the thin bright regions enclosed
// by near-black outline pixels. The result is black fill on white, with the scene, the outline,
// stars and letter holes gone, which the engine's binarisation and layout analysis read well
// on bright and busy scenes alike.
#pragma once

#include "imageio/image.h"

namespace qs::recognition {

// Black-on-white RGB copy of `shot` (RGB or RGBA) holding only the characters' fill, cropped to
// the ink with a white margin (a small white image when nothing looks like chat text).
Image prepareForOcr(const Image& shot);

}  // namespace qs::recognition
