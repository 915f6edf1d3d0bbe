/*
 * Turns recognised chat text into one line per message with its look-alike letters in one script.
 * chatFromRecognised runs the steps in order: runs of line breaks are collapsed, a semicolon near
 * the start of a line becomes a colon, lines without a colon are joined to the message before
 * them, and mixed Cyrillic and Latin words are repaired. The colon repair has to come before the
 * joining, which finds the start of a message by its colon. The functions share no state; text is
 * UTF-8 throughout, and bytes that decode to nothing are copied through unchanged.
 */
#include "recognition/chat_lines.h"

#include <cstdint>
#include <utility>

namespace qs::recognition {

namespace {

// Replaces from left to right without looking again at what it has put in. `from` must not be
// empty, or the search would never move on.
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
  // ASCII ends here, as do continuation bytes and the leads 0xc0 and 0xc1, which begin no valid
  // character.
  if (c < 0xc2) return 0;
  std::uint32_t cp = 0;
  std::size_t len = 0;
  if (c < 0xe0 && i + 1 < s.size()) {
    // C2 A0 gives (2 << 6) | 0x20 = 0xa0, the no-break space, so the result is 2 bytes.
    cp = ((c & 0x1fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3fu);
    len = 2;
  } else if (c >= 0xe0 && c < 0xf0 && i + 2 < s.size()) {
    cp = ((c & 0x0fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3fu) << 6) |
         (static_cast<unsigned char>(s[i + 2]) & 0x3fu);
    len = 3;
  } else {
    // A character cut off by the end of the string, or a four-byte one; none of the spaces below
    // needs four bytes.
    return 0;
  }
  bool space = cp == 0x85 || cp == 0xa0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 ||
               cp == 0x2029 || cp == 0x202f || cp == 0x205f || cp == 0x3000;
  return space ? len : 0;
}

// Runs of white space yield no empty words, and a blank line yields no words at all.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::string current;
  for (std::size_t i = 0; i < line.size();) {
    if (std::size_t n = spaceAt(line, i)) {
      if (!current.empty()) out.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is emptied before the next word is
      // built.
      current.clear();
      i += n;
    } else {
      current += line[i++];
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// The look-alikes, Cyrillic and Latin.
constexpr std::pair<char32_t, char32_t> kLookAlikes[] = {
    {U'А', U'A'}, {U'В', U'B'}, {U'Е', U'E'}, {U'К', U'K'}, {U'М', U'M'}, {U'Н', U'H'},
    {U'О', U'O'}, {U'Р', U'P'}, {U'С', U'C'}, {U'Т', U'T'}, {U'Х', U'X'}, {U'а', U'a'},
    {U'е', U'e'}, {U'о', U'o'}, {U'р', U'p'}, {U'с', U'c'}, {U'у', U'y'}, {U'х', U'x'},
};

// kNone stands both for a character that is no letter of either script and, as a verdict, for
// "leave the letters as they are".
enum class Script { kNone, kLatin, kCyrillic };

Script scriptOf(char32_t cp) {
  // The accented Latin letters count too, except U+00D7 and U+00F7, the multiplication and
  // division signs that lie among them.
  if ((cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z') ||
      (cp >= 0xc0 && cp <= 0x24f && cp != 0xd7 && cp != 0xf7))
    return Script::kLatin;
  if (cp >= 0x400 && cp <= 0x52f) return Script::kCyrillic;
  return Script::kNone;
}

// The letter's look-alike in the other script, or 0.
char32_t twin(char32_t cp) {
  for (auto [cyrillic, latin] : kLookAlikes) {
    if (cp == cyrillic) return latin;
    if (cp == latin) return cyrillic;
  }
  return 0;
}

// `at` and `length` count bytes in the source string, so a character that needs no change can be
// copied from there exactly.
struct CodePoint {
  char32_t cp;  // 0 for a byte that starts no valid character
  std::size_t at, length;
};

// The entries cover each byte of the string once and in order, which lets oneScriptPerLine rebuild
// the line from them.
std::vector<CodePoint> codePoints(const std::string& s) {
  std::vector<CodePoint> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t len = c < 0x80                ? 1
                            : c >= 0xc2 && c < 0xe0 ? 2
                            : c >= 0xe0 && c < 0xf0 ? 3
                            : c >= 0xf0 && c < 0xf5 ? 4
                                                    : 0;
    // The length is checked first, so the loop below never reads past the end.
    bool valid = len > 0 && i + len <= s.size();
    for (std::size_t k = 1; valid && k < len; ++k)
      valid = (static_cast<unsigned char>(s[i + k]) & 0xc0) == 0x80;
    if (!valid) {
      // Only the one bad byte is skipped; decoding tries again at the next, so a broken sequence
      // does not swallow a good character after it.
      out.push_back({0, i, 1});
      ++i;
      continue;
    }
    // The shift masks off the lead byte's length bits: for two bytes 0xff >> 3 = 0x1f, so D0 90
    // gives (0x10 << 6) | 0x10 = U+0410.
    char32_t cp = len == 1 ? c : c & (0xff >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    out.push_back({cp, i, len});
    i += len;
  }
  return out;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else {  // every look-alike is below U+0800
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// The script with more letters that have no look-alike, or none on a tie.
Script majority(int latin, int cyrillic) {
  return latin > cyrillic ? Script::kLatin : cyrillic > latin ? Script::kCyrillic : Script::kNone;
}

// Works on runs of adjacent letters. In "Пpивeт" with a Latin p and e, the letters П, и, в and т
// have no twin and settle on Cyrillic, so p and e are swapped for theirs.
std::string oneScriptPerLine(const std::string& line) {
  const std::vector<CodePoint> cps = codePoints(line);
  int lineLatin = 0, lineCyrillic = 0;
  for (const auto& c : cps) {
    // A letter with a twin may itself be the misread one, so it is no evidence for either script.
    if (twin(c.cp)) continue;
    lineLatin += scriptOf(c.cp) == Script::kLatin;
    lineCyrillic += scriptOf(c.cp) == Script::kCyrillic;
  }
  const Script lineScript = majority(lineLatin, lineCyrillic);
  std::string out;
  for (std::size_t start = 0; start < cps.size();) {
    if (scriptOf(cps[start].cp) == Script::kNone) {
      out.append(line, cps[start].at, cps[start].length);
      ++start;
      continue;
    }
    std::size_t end = start;
    int latin = 0, cyrillic = 0;
    for (; end < cps.size() && scriptOf(cps[end].cp) != Script::kNone; ++end) {
      if (twin(cps[end].cp)) continue;
      latin += scriptOf(cps[end].cp) == Script::kLatin;
      cyrillic += scriptOf(cps[end].cp) == Script::kCyrillic;
    }
    // A word made only of look-alikes follows the line. One with a tie between its own telling
    // letters gets kNone and stays unchanged, whatever the line says.
    const Script want = latin + cyrillic > 0 ? majority(latin, cyrillic) : lineScript;
    for (std::size_t k = start; k < end; ++k) {
      const char32_t cp = cps[k].cp;
      // A letter of the other script without a twin has nothing to be swapped for and is kept.
      if (want != Script::kNone && twin(cp) && scriptOf(cp) != want) {
        appendUtf8(out, twin(cp));
      } else {
        out.append(line, cps[k].at, cps[k].length);
      }
    }
    start = end;
  }
  return out;
}

}  // namespace

std::string collapseLineBreaks(std::string text) {
  // Longest runs first: starting with 2 would turn three breaks into a marker and a leftover
  // break. A run of more than five can still leave more than one break.
  for (int run = 5; run >= 2; --run) replaceAll(text, std::string(run, '\n'), kLineBreakMarker);
  replaceAll(text, kLineBreakMarker, "\n");
  return text;
}

// Text with n line breaks gives n + 1 lines, so empty text gives one empty line.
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
    // The first three words are glued together only to be searched; the line keeps its own
    // spacing.
    for (std::size_t i = 0; i < w.size() && i < 3; ++i) head += w[i];
    // The words keep the line's order, so the line's first semicolon is the one found in the head.
    // "Nick ; hi" becomes "Nick : hi"; later semicolons stay.
    if (head.find(';') != std::string::npos) line[line.find(';')] = ':';
  }
  return lines;
}

// Lines "a: hi", "there", "b: yo" give the pieces "", "\na: hi there " and "\nb: yo ". The first
// piece holds whatever came before the first colon and may be empty.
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

std::string oneScriptPerWord(const std::string& text) {
  std::string out;
  for (const auto& line : splitLines(text)) out += oneScriptPerLine(line) + "\n";
  out.pop_back();  // one line more than there are line breaks
  return out;
}

std::string chatFromRecognised(const std::string& text) {
  std::vector<std::string> lines = splitLines(collapseLineBreaks(text));
  checkColons(lines);
  std::string result;
  for (const auto& piece : setLines(lines)) result += piece;
  // Done after the joining, so a word of look-alikes is judged by the whole message, including the
  // parts that were on other lines.
  return oneScriptPerWord(result);
}

}  // namespace qs::recognition
