// Word-wrapping line layout of a tag table: where every character goes and which decoration
// pixels follow it. Pure: it only needs each character's advance and colour, so it is tested
// without any font.
#pragma once

#include <string>
#include <vector>

#include "render/tag_table.h"

namespace qs {

// A colour triple, each channel 0 to 255.
struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
  bool operator==(const Rgb&) const = default;
};

// One pixel of an underline or a strikethrough, in image coordinates.
struct DecorationPoint {
  int x = 0;
  int y = 0;
  Rgb color;
  bool operator==(const DecorationPoint&) const = default;
};
using DecorationRun = std::vector<DecorationPoint>;

// The decoration runs. basex is the character's column, basey its line's offset below y, and
// letlen the character's advance minus 3. An empty run when letlen + 4 <= 0.
DecorationRun makeUnderlineRun(int letlen, int basex, int basey, int y, Rgb color);
DecorationRun makeOverstrikeRun(int letlen, int basex, int basey, int y, Rgb color);
// The run for "underline" or "overstrike" (exact names); no run for any other feature.
DecorationRun decorationRun(const std::string& feature, int letlen, int basex, int basey, int y, Rgb color);

struct LayoutParams {
  int x = 0;           // column at which every line starts
  int y = 0;           // row of the first line
  int yshift = 0;      // line advance
  int tempmaxlen = 0;  // a word fits when the pen offset at its end is less than this
};

// What the layout needs of each cell besides the tag table: its advance (after the letter
// spacing correction) and its colour.
struct CellMetrics {
  int advance = 0;
  Rgb color;
};
using MetricsTable = std::vector<std::vector<CellMetrics>>;

// One character to draw, in drawing order.
struct PlacedGlyph {
  int row = 0;  // the cell it draws: tags[row][col]
  int col = 0;
  int x = 0;  // where it is drawn (left end of its advance, top of its line)
  int y = 0;
  bool operator==(const PlacedGlyph&) const = default;
};

struct Layout {
  std::vector<PlacedGlyph> glyphs;
  DecorationRun overline;  // every decoration point, in the order the characters were drawn
};

// Lays out every row of tags; metrics must have one entry per cell.
Layout layOut(const TagTable& tags, const MetricsTable& metrics, const LayoutParams& p);

// The effective line width: lines end at the right limit or at the image's right edge,
// whichever lies further left.
int effectiveLineWidth(int imageWidth, int x, int maxlen);

}  // namespace qs
