/*
 * Shapes a path for display in two independent steps. wrapPath rebuilds the path part by part,
 * adding line feeds as a running character count passes its limit. fitToLabel then bounds any
 * text, line by line through fitLine, so neither width nor height can grow without end. Both count
 * UTF-8 characters, and the cuts fall on character starts.
 */
#include "shell/path_wrap.h"

#include <algorithm>
#include <cstddef>

namespace qs {
namespace {
// Characters, not bytes: Cyrillic folder names count one per letter.
std::size_t charCount(const std::string& s) {
  std::size_t n = 0;
  // UTF-8 continuation bytes look like 10xxxxxx, so counting the other bytes counts characters.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

constexpr std::size_t kLineChars = 400;
constexpr std::size_t kLines = 100;
constexpr const char* kEllipsis = "\u2026";

// The byte offset of character number `n` of `s`.
std::size_t offsetOf(const std::string& s, std::size_t n) {
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n-- == 0) break;
  }
  return i;
}

std::string fitLine(const std::string& line) {
  const std::size_t n = charCount(line);
  if (n <= kLineChars) return line;
  const std::size_t head = kLineChars / 2;
  // For 401 characters: 200 from the front, the ellipsis, then from character 202 on, which is
  // 199.
  return line.substr(0, offsetOf(line, head)) + kEllipsis +
         line.substr(offsetOf(line, n - (kLineChars - head - 1)));
}
}  // namespace

std::string fitToLabel(const std::string& text) {
  // 99 line feeds mean 100 lines, which still fit; the hundredth feed starts the cutting.
  const bool cut = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= kLines;
  std::string out;
  std::size_t start = 0;
  for (std::size_t line = 0;; ++line) {
    if (cut && line == kLines - 1) return out + kEllipsis;
    const std::size_t end = std::min(text.find('\n', start), text.size());
    out += fitLine(text.substr(start, end - start));
    if (end == text.size()) return out;
    out += '\n';
    start = end + 1;
  }
}

std::string wrapPath(const std::string& path, bool isDirectory) {
  std::string p = path;
  if (isDirectory && !p.empty() && p.back() == '/') p.pop_back();
  std::string out;
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t end = p.find('/', start);
    std::string part = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::size_t len = charCount(part) + 1;
    count += len;
    if (count > 50) {
      out += '\n';
      count = len;
    }
    out += part;
    out += '/';
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Each part was given a "/", even the single empty part of an empty path, so there is one to
  // remove.
  if (!isDirectory) out.pop_back();
  return out;
}

}  // namespace qs
