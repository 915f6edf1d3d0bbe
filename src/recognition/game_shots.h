// Screenshots to test recognition on, made from our own scenes, lines and font: procedural
// scenes standing in for the game's 3-D view, and chat drawn over them the way the game draws
// it. In the game every letter is drawn in its colour over a drop shadow (the same glyph one
// font pixel right and down, in the colour divided by 4 per channel), on a translucent black
// box behind the chat lines, each font pixel `scale` screen pixels square, with no outline;
// the hotbar (its item counts shadowed like chat), a crosshair and sometimes the chat input
// bar are on screen too. Shared by the recognition tests and bench/ocr_accuracy; not part of
// the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imageio/image.h"
#include "render/face.h"
#include "render/layout.h"

namespace qs::shots {

// A procedural scene: the colour of screen pixel (x, y) for a seed.
struct Scene {
  std::string name;
  std::function<Rgb(int x, int y, std::uint32_t seed)> colour;
};

// Day sky, snow, desert, stone, night, cave, forest, ocean: bright, dark, flat and busy.
const std::vector<Scene>& scenes();
Image makeScene(const Scene& scene, std::uint32_t seed, int width = 1920, int height = 1080);

// The chat palette's colour for a colour code ('0'..'9', 'a'..'f'; 'f' is white).
Rgb chatColour(char code);

// One coloured piece of a chat message.
struct Run {
  std::string text;  // UTF-8
  Rgb colour;
};
using Message = std::vector<Run>;

// Chat lines of our own ("[Rank] Name: text", Russian or English, with numbers and signs),
// the same for the same seed. None is a line of bench/ocr_lines.txt, the benchmark's held-out
// lines, nor of the engine's training text.
std::vector<std::string> chatLines(std::uint32_t seed, int count);

// UTF-8 to code points (the generator's own texts: valid, within the Basic Multilingual Plane)
// and back.
std::u32string decodeUtf8(const std::string& s);
std::string encodeUtf8(const std::u32string& s);

// "Name: text" as a name run (up to and including the first ':') and a text run.
Message chatMessage(const std::string& line, Rgb name, Rgb text);

// The pixel font's glyphs one pixel per font pixel: our regular face at the size where it is
// crisp.
inline constexpr int kFontPixelSize = 12;

struct GameShotOptions {
  int scale = 2;         // screen pixels per font pixel
  double opacity = 0.5;  // of the black box behind the chat lines; 0 draws no box
  int phaseX = 0;        // where the font pixel grid starts on the screen, 0 .. scale-1,
  int phaseY = 0;        // as in a screenshot cropped by a few pixels
  bool hud = true;       // hotbar with item counts, hearts, experience bar and level
  bool crosshair = true;
  std::string input;  // the chat input bar's text; empty: the bar is closed
};

struct GameShot {
  Image image;
  // The chat letters' pixels (not their shadows, nor any HUD text), one byte per font pixel:
  // font pixel (u, v) covers screen pixels from (phaseX + u*scale, phaseY + v*scale).
  int inkWidth = 0, inkHeight = 0;
  std::vector<std::uint8_t> ink;
  // The messages shown (the oldest ones that did not fit above the HUD are left out), as the
  // recognition's repaired text gives them: each one a line break, its text and a space.
  std::string expected;
  int messagesShown = 0;
};

// Draws chat over a copy of scene, newest message at the bottom; long messages wrap at the
// chat's width. `face` is the regular face at kFontPixelSize.
GameShot drawGameShot(const Image& scene, const std::vector<Message>& messages,
                      const GameShotOptions& options, const Face& face);

// Insertions, deletions and replacements that turn `a` into `b`.
std::size_t editDistance(const std::u32string& a, const std::u32string& b);

// Character accuracy of recognised text: 1 - edit distance / expected length.
double characterAccuracy(const std::u32string& expected, const std::u32string& got);

// The program's own style, for comparison: one line of text drawn as the renderer draws a
// character (black outline, then the fill) at (x, y), the top of the line.
void drawOutlinedText(Image& image, const Face& face, int x, int y, const std::string& text, Rgb colour);

}  // namespace qs::shots
