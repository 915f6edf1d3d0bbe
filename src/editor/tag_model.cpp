/*
 * Builds a per-character table of colours and features from plain text and a list of tag ranges.
 * fromText cuts the text into cells that carry toolkit columns, and retag walks each range line by
 * line, using selectionCells to turn columns into cell positions before it writes tag names.
 * Columns and cell positions part ways after a wide character, so a column must pass through
 * cellSpan before it can index a row. fillWhite runs after retag, since it fills what the tags
 * left empty. The remaining functions are stateless helpers for names, paths and colours.
 */
#include "editor/tag_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qs::editor {

namespace {

// The length of the sequence at s[i] and whether it is a character outside the BMP.
std::pair<std::size_t, bool> sequenceAt(const std::string& s, std::size_t i) {
  // char may be signed, and a negative byte would pass the b < 0xC0 test and be taken for a single
  // byte.
  const unsigned char b = static_cast<unsigned char>(s[i]);
  // A stray continuation byte (0x80 to 0xBF) counts as a sequence of one, so the caller moves
  // forward on malformed text too.
  const std::size_t n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  return {std::min(n, s.size() - i), n == 4};
}

}  // namespace

TextLayout TextLayout::fromText(const std::string& text) {
  TextLayout layout;
  TextLine current;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n') {
      layout.lines.push_back(std::move(current));
      // Moving the line out leaves its column count as it was; without the reset the next line
      // would not start at column 0.
      current = TextLine{};
      ++i;
      continue;
    }
    // The toolkit counts a character outside the BMP as two columns (a surrogate pair).
    const auto [length, wide] = sequenceAt(text, i);
    CharCell cell;
    cell.ch = text.substr(i, length);
    cell.col = current.columns;
    cell.width = wide ? 2 : 1;
    current.columns += cell.width;
    current.cells.push_back(std::move(cell));
    i += length;
  }
  // Characters after the last line break belong to no line: the widget always ends its text
  // with one, so this only happens for text that did not come from a widget.
  if (!current.cells.empty()) layout.lines.push_back(std::move(current));
  return layout;
}

std::optional<std::pair<int, int>> parseIndex(const std::string& index) {
  auto dot = index.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 >= index.size()) return std::nullopt;
  auto number = [](const std::string& s) -> std::optional<int> {
    // Nine digits give at most 999999999, which fits a 32-bit int, so the sum below cannot
    // overflow.
    if (s.empty() || s.size() > 9) return std::nullopt;
    int v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    return v;
  };
  auto l = number(index.substr(0, dot));
  auto c = number(index.substr(dot + 1));
  if (!l || !c) return std::nullopt;
  return std::pair{*l, *c};
}

std::vector<TextRange> rangesFromIndices(const std::vector<std::string>& indices) {
  std::vector<TextRange> out;
  for (std::size_t i = 0; i + 1 < indices.size(); i += 2) {
    auto a = parseIndex(indices[i]);
    auto b = parseIndex(indices[i + 1]);
    // A bad index drops its whole pair; the step of two keeps later starts matched with their own
    // ends.
    if (!a || !b) continue;
    out.push_back({a->first, a->second, b->first, b->second});
  }
  return out;
}

std::pair<int, int> columnSpan(const TextRange& r, int y, int lineColumns) {
  bool first = y == r.ystart, last = y == r.yend;
  if (first && last) return {r.xstart, r.xend};
  if (first) return {r.xstart, lineColumns};
  if (last) return {0, r.xend};
  return {0, lineColumns};
}

std::pair<int, int> cellSpan(const TextLine& line, int startCol, int endCol) {
  const auto& cells = line.cells;
  // First cell that ends after startCol, then the first cell at or after endCol.
  auto first = std::partition_point(cells.begin(), cells.end(),
                                    [&](const CharCell& c) { return c.col + c.width <= startCol; });
  // Both searches rely on cells being in column order. For "a", an emoji and "b" at columns 0, 1
  // and 3, the span [2, 3) gives cells [1, 2): half an emoji selects all of it.
  auto last = std::partition_point(first, cells.end(), [&](const CharCell& c) { return c.col < endCol; });
  return {static_cast<int>(first - cells.begin()), static_cast<int>(last - cells.begin())};
}

std::pair<int, int> selectionCells(const TextLayout& layout, const TextRange& r, int y) {
  if (y < 1 || y > static_cast<int>(layout.lines.size())) return {0, 0};
  const TextLine& line = layout.lines[y - 1];
  auto [s, e] = columnSpan(r, y, line.columns);
  // cellSpan alone would not return an empty result here: an empty span [2, 2) inside an emoji at
  // columns 1 and 2 would still select the emoji.
  if (e <= s) return {0, 0};
  return cellSpan(line, s, e);
}

TagTable retag(const TextLayout& layout, const std::vector<TagRanges>& tags) {
  TagTable table;
  table.reserve(layout.lines.size());
  for (const TextLine& line : layout.lines) {
    TagRow row;
    row.reserve(line.cells.size());
    for (const CharCell& c : line.cells) row.push_back(TagCell{c.ch, "", ""});
    table.push_back(std::move(row));
  }
  for (const TagRanges& tag : tags) {
    for (const TextRange& r : tag.ranges) {
      // A range may end on the line after the last row, as 3.0 does for two lines of text, so y is
      // also bounded by the table.
      for (int y = std::max(r.ystart, 1); y <= r.yend && y <= static_cast<int>(table.size()); ++y) {
        auto [s, e] = selectionCells(layout, r, y);
        for (int x = s; x < e; ++x) {
          TagCell& cell = table[y - 1][x];
          (tag.feature ? cell.feature : cell.color) = tag.name;
        }
      }
    }
  }
  return table;
}

void fillWhite(TagTable& table) {
  for (TagRow& row : table)
    for (TagCell& cell : row)
      if (cell.color.empty()) cell.color = "ffffff";
}

std::optional<int> speakerNameLength(const TagRow& row) {
  for (std::size_t i = 0; i < row.size(); ++i)
    if (row[i].ch == ":") return static_cast<int>(i);
  return std::nullopt;
}

std::string cutFileName(const std::string& boxText) {
  std::string name;
  for (char c : boxText)
    if (c != '\n' && c != '\r' && c != '\0') name += c;
  auto dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::string directoryDisplayForm(const std::string& path) {
  std::string out;
  std::size_t count = 0, start = 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Lengths count characters, not bytes.
    std::size_t len = 0;
    for (unsigned char c : part) len += (c & 0xC0) != 0x80;
    count += len + 1;
    // The count already includes this part and its slash. "E:" gives 3, and 46 more characters
    // give 50, which stays; 47 give 51 and move the part to a new line.
    if (count > 50) {
      out += '\n';
      count = len + 1;
    }
    out += part + "/";
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

std::optional<std::vector<int>> parseColorText(const std::string& text) {
  if (text.size() != 6) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<int> rgb;
  for (int i = 0; i < 6; i += 2) {
    int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    rgb.push_back(hi * 16 + lo);
  }
  return rgb;
}

std::string hexDigits(int r, int g, int b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x", r & 0xFF, g & 0xFF, b & 0xFF);
  return buf;
}

std::string hoverColor(const std::vector<int>& rgb) {
  // For channels 0 to 255 the result stays within 20 to 235, so the mask in hexDigits never wraps
  // it.
  auto shift = [](int v) { return v >= 128 ? v - 20 : v + 20; };
  return hexDigits(shift(rgb.at(0)), shift(rgb.at(1)), shift(rgb.at(2)));
}

}  // namespace qs::editor
