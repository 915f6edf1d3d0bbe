// The editor's formatting model without widgets: the text as lines of characters with their
// toolkit columns, tag ranges, the selection line span, the rebuild of the tag table from the
// tags' ranges, and the small text helpers of an image request.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/tag_table.h"

namespace qs::editor {

// One character of the text and the toolkit columns it occupies. Tk 8.6 counts a character
// outside the Basic Multilingual Plane as two columns (a surrogate pair), so a cell's column and
// its position in the row differ after such a character.
struct CharCell {
  std::string ch;  // the character, standard UTF-8
  int col = 0;     // first column on its line
  int width = 1;   // columns it occupies (1, or 2 outside the BMP)
};

struct TextLine {
  std::vector<CharCell> cells;
  int columns = 0;  // columns of the whole line
};

// The text split into lines: one line per line break of the text (the widget's text always ends
// with one), so the position after the final line break has no line.
struct TextLayout {
  std::vector<TextLine> lines;
  // Parses the widget's text (standard UTF-8, as the toolkit layer returns it).
  static TextLayout fromText(const std::string& text);
};

// A range of the text in the toolkit's indices: line from 1, column from 0, end excluded.
struct TextRange {
  int ystart = 1, xstart = 0, yend = 1, xend = 0;
  bool operator==(const TextRange&) const = default;
};

// "L.C" -> (L, C); nullopt for anything else.
std::optional<std::pair<int, int>> parseIndex(const std::string& index);
// The toolkit's flat list of tag range indices (start, end, start, end, ...) as ranges; a
// trailing odd index is ignored.
std::vector<TextRange> rangesFromIndices(const std::vector<std::string>& indices);

// The columns [startpoint, endpoint) that the range covers on line y (ystart <= y <= yend), where
// lineColumns is the number of columns of that line. The line break is never part of a span.
std::pair<int, int> columnSpan(const TextRange& r, int y, int lineColumns);
// The cells [first, last) of a line whose columns meet the column span [startCol, endCol).
std::pair<int, int> cellSpan(const TextLine& line, int startCol, int endCol);
// Both steps for line y of the layout (lines counted from 1); empty for a line outside it.
std::pair<int, int> selectionCells(const TextLayout& layout, const TextRange& r, int y);

// A tag and its ranges, in the reading order of the rebuild.
struct TagRanges {
  std::string name;
  bool feature = false;  // writes the feature field instead of the colour field
  std::vector<TextRange> ranges;
};

// The tag table of the layout: one row per line, one cell per character; a cell's colour and
// feature are the last tag in `tags` order that covers it, in its field; empty otherwise.
TagTable retag(const TextLayout& layout, const std::vector<TagRanges>& tags);

// Gives every uncoloured cell the colour "ffffff".
void fillWhite(TagTable& table);

// The speaker name of a row: the number of cells before its first ":", nullopt without ":".
std::optional<int> speakerNameLength(const TagRow& row);


// The file name of the name box: every line break and NUL removed, cut before its first ".".
std::string cutFileName(const std::string& boxText);

// The display form of a directory: its parts (split at every "/") each followed by "/", with a
// line break before a part once the running count of lengths plus one passes 50.
std::string directoryDisplayForm(const std::string& path);

// A colour text: six characters read as three hexadecimal pairs; nullopt for a bad digit.
std::optional<std::vector<int>> parseColorText(const std::string& text);
// The swatch's colour under the pointer: each channel of 128 or more lowered by 20, each smaller
// one raised by 20, as six lower-case hexadecimal digits.
std::string hoverColor(const std::vector<int>& rgb);
// Six lower-case hexadecimal digits of three channel values 0..255.
std::string hexDigits(int r, int g, int b);

}  // namespace qs::editor
