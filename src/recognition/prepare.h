// Prepares a screenshot for the OCR engine: black text on white, the scene, HUD and every
// decoration gone, which the engine's binarisation and layout analysis read well on bright and
// busy scenes alike. Two kinds of chat are read:
// - this program's own: characters drawn in a colour with a 3-pixel black outline; their fill is
//   found as the thin bright regions enclosed by near-black outline pixels;
// - the game's own: each letter in its colour over a drop shadow, the same glyph one font pixel
//   right and down in the colour divided by 4, on a translucent black box, every font pixel
//   drawn as scale x scale screen pixels (the GUI scale) and no outline. The letters are found
//   by their shadow in the screenshot reduced to one pixel per font pixel, and handed on at
//   two pixels per font pixel, the size the engine's model was trained at.
#pragma once

#include <cstdint>
#include <vector>

#include "imageio/image.h"

namespace qs::recognition {

// Black-on-white RGB copy of `shot` (RGB or RGBA) holding only the characters, cropped to the
// ink with a white margin (a small white image when nothing looks like chat text).
Image prepareForOcr(const Image& shot);

// The game's chat, told apart by its shadow: scale 0 when the screenshot shows none; lossy when
// the shadows are only roughly a quarter of the letters (a JPEG); the phase is where the font
// pixel grid starts (a screenshot cropped by a few pixels).
struct ChatStyle {
  int scale = 0;
  bool lossy = false;
  int phaseX = 0, phaseY = 0;
};
ChatStyle detectShadowedChat(const Image& shot);

// The game chat's letters in the screenshot reduced to one pixel per font pixel: font pixel
// (u, v) covers screen pixels from (phaseX + u*scale, phaseY + v*scale) of the style. No ink at
// all when no stack of chat lines stands at the left edge.
struct ChatInk {
  int width = 0, height = 0;
  std::vector<std::uint8_t> ink;  // 1 for a letter's pixel, row by row
};
ChatInk findShadowedChat(const Image& shot, const ChatStyle& style);

// The two styles' preparations. prepareShadowedChat gives an empty image (width 0) when it
// finds no stack of chat lines at the left edge.
Image prepareOutlinedChat(const Image& shot);
Image prepareShadowedChat(const Image& shot, const ChatStyle& style);

}  // namespace qs::recognition
