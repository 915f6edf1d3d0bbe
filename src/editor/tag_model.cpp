#include "editor/tag_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qs::editor {

namespace {

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one sequence at s[i]; returns its code point and advances i. A byte that starts no
// valid sequence stands for itself, as the toolkit reads it.
char32_t decodeOne(const std::string& s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  auto cont = [&](std::size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
  unsigned char b = byte(i);
  if (b < 0x80) {
    ++i;
    return b;
  }
  if ((b & 0xE0) == 0xC0 && cont(i + 1)) {
    char32_t cp = ((b & 0x1F) << 6) | (byte(i + 1) & 0x3F);
    i += 2;
    return cp;
  }
  if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
    char32_t cp = ((b & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
    i += 3;
    return cp;
  }
  if ((b & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
    char32_t cp = ((b & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) |
                  (byte(i + 3) & 0x3F);
    i += 4;
    return cp;
  }
  ++i;
  return b;
}

bool isHigh(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

TextLayout TextLayout::fromText(const std::string& text) {
  TextLayout layout;
  TextLine current;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = decodeOne(text, i);
    if (cp == '\n') {
      layout.lines.push_back(std::move(current));
      current = TextLine{};
      continue;
    }
    int width = 1;
    if (isHigh(cp)) {
      std::size_t j = i;
      if (j < text.size()) {
        char32_t low = decodeOne(text, j);
        if (isLow(low)) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i = j;
          width = 2;
        }
      }
    } else if (cp > 0xFFFF) {
      width = 2;
    }
    if (isHigh(cp) || isLow(cp)) cp = 0xFFFD;  // a lone half of a pair
    CharCell cell;
    appendUtf8(cell.ch, cp);
    cell.col = current.columns;
    cell.width = width;
    current.columns += width;
    current.cells.push_back(std::move(cell));
  }
  // Characters after the last line break belong to no line: the widget always ends its text
  // with one, so this only happens for text that did not come from a widget.
  if (!current.cells.empty()) layout.lines.push_back(std::move(current));
  return layout;
}

std::string toToolkitText(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    std::size_t start = i;
    char32_t cp = decodeOne(utf8, i);
    if (cp > 0xFFFF && i - start == 4) {
      cp -= 0x10000;
      appendUtf8(out, 0xD800 + (cp >> 10));
      appendUtf8(out, 0xDC00 + (cp & 0x3FF));
    } else {
      out.append(utf8, start, i - start);
    }
  }
  return out;
}

std::string fromToolkitText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t cp = decodeOne(text, i);
    if (isHigh(cp) && i < text.size()) {
      std::size_t j = i;
      char32_t low = decodeOne(text, j);
      if (isLow(low)) {
        appendUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
        i = j;
        continue;
      }
    }
    out.append(text, start, i - start);
  }
  return out;
}

std::optional<std::pair<int, int>> parseIndex(const std::string& index) {
  auto dot = index.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 >= index.size()) return std::nullopt;
  auto number = [](const std::string& s) -> std::optional<int> {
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
  auto last = std::partition_point(first, cells.end(), [&](const CharCell& c) { return c.col < endCol; });
  return {static_cast<int>(first - cells.begin()), static_cast<int>(last - cells.begin())};
}

std::pair<int, int> selectionCells(const TextLayout& layout, const TextRange& r, int y) {
  if (y < 1 || y > static_cast<int>(layout.lines.size())) return {0, 0};
  const TextLine& line = layout.lines[y - 1];
  auto [s, e] = columnSpan(r, y, line.columns);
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
    if (c != '\n' && c != '\r') name += c;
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
  auto shift = [](int v) { return v >= 128 ? v - 20 : v + 20; };
  return hexDigits(shift(rgb.at(0)), shift(rgb.at(1)), shift(rgb.at(2)));
}

}  // namespace qs::editor
