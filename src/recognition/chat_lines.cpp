#include "recognition/chat_lines.h"

#include <cstdint>

namespace qs::recognition {

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t hit; (hit = text.find(from, start)) != std::string::npos; start = hit + from.size()) {
    out.append(text, start, hit - start);
    out += to;
  }
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

// Length of the white-space character at `i`, or 0. White space is what a user would call
// one: ASCII blanks and controls plus the Unicode space characters, so that a no-break space
// the engine might emit separates words too.
std::size_t spaceAt(const std::string& s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f)) return 1;
  if (c < 0xc2) return 0;
  std::uint32_t cp = 0;
  std::size_t len = 0;
  if (c < 0xe0 && i + 1 < s.size()) {
    cp = ((c & 0x1fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3fu);
    len = 2;
  } else if (c >= 0xe0 && c < 0xf0 && i + 2 < s.size()) {
    cp = ((c & 0x0fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3fu) << 6) |
         (static_cast<unsigned char>(s[i + 2]) & 0x3fu);
    len = 3;
  } else {
    return 0;
  }
  bool space = cp == 0x85 || cp == 0xa0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 ||
               cp == 0x2029 || cp == 0x202f || cp == 0x205f || cp == 0x3000;
  return space ? len : 0;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::string current;
  for (std::size_t i = 0; i < line.size();) {
    if (std::size_t n = spaceAt(line, i)) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
      i += n;
    } else {
      current += line[i++];
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

}  // namespace

std::string collapseLineBreaks(std::string text) {
  for (int run = 5; run >= 2; --run) replaceAll(text, std::string(run, '\n'), kLineBreakMarker);
  replaceAll(text, kLineBreakMarker, "\n");
  return text;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::vector<std::string>& checkColons(std::vector<std::string>& lines) {
  for (auto& line : lines) {
    std::vector<std::string> w = words(line);
    std::string head;
    for (std::size_t i = 0; i < w.size() && i < 3; ++i) head += w[i];
    if (head.find(';') != std::string::npos) line[line.find(';')] = ':';
  }
  return lines;
}

std::vector<std::string> setLines(const std::vector<std::string>& lines) {
  std::vector<std::string> pieces;
  std::string current;
  for (const auto& line : lines) {
    if (line.find(':') != std::string::npos) {
      pieces.push_back(std::move(current));
      current = "\n" + line + " ";
    } else {
      current += line + " ";
    }
  }
  pieces.push_back(std::move(current));
  return pieces;
}

std::string chatFromRecognised(const std::string& text) {
  std::vector<std::string> lines = splitLines(collapseLineBreaks(text));
  checkColons(lines);
  std::string result;
  for (const auto& piece : setLines(lines)) result += piece;
  return result;
}

}  // namespace qs::recognition
