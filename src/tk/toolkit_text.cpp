/*
 * Rewrites text between standard UTF-8 and the surrogate-pair form in a single pass over the
 * bytes. Both directions return a copy at once for ASCII without NUL, which is the same in either
 * form. Otherwise they step through the input with decode and build characters with appendUtf8. No
 * state is kept between calls.
 */
#include "tk/toolkit_text.h"

#include <algorithm>

namespace qs::tk {
namespace {

// Does not reject surrogate halves, because toToolkitForm needs them written as three bytes:
// 0xD83D gives ED A0 BD.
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

struct Decoded {
  std::size_t length = 0;  // 0: no well-formed sequence starts here
  char32_t cp = 0;
};

// One well-formed sequence at s[i] (shortest form; surrogate halves count as well-formed here,
// they are what the toolkit's form is made of).
Decoded decode(std::string_view s, std::size_t i) {
  // Reads past the end give 0, which is no continuation byte, so a cut sequence fails cont without
  // separate bounds checks.
  auto byte = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  auto cont = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
  const unsigned b = byte(i);
  if (b < 0x80) return {1, b};
  // Leads C0 and C1 are left out as overlong, so fromToolkitForm has to look for C0 80 before it
  // calls decode.
  if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) return {2, ((b & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu)};
  if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
    const char32_t cp = ((b & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
    if (cp >= 0x800) return {3, cp};
  }
  if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
    const char32_t cp = ((b & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) | ((byte(i + 2) & 0x3Fu) << 6) |
                        (byte(i + 3) & 0x3Fu);
    if (cp >= 0x10000 && cp <= 0x10FFFF) return {4, cp};
  }
  return {};
}

bool isHigh(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool plainAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c != '\0' && static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string toToolkitForm(std::string_view utf8) {
  if (plainAscii(utf8)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 2);
  for (std::size_t i = 0; i < utf8.size();) {
    const Decoded d = decode(utf8, i);
    if (d.length == 4) {
      // For U+1F600, v is 0xF600: the top bits 0x3D give 0xD83D and the low ten bits 0x200 give
      // 0xDE00.
      const char32_t v = d.cp - 0x10000;
      appendUtf8(out, 0xD800 + (v >> 10));
      appendUtf8(out, 0xDC00 + (v & 0x3FF));
      i += 4;
    } else {
      if (utf8[i] == '\0') {
        out += "\xC0\x80";
      } else {
        out += utf8[i];
      }
      ++i;
    }
  }
  return out;
}

std::string fromToolkitForm(std::string_view text) {
  if (plainAscii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) == 0xC0 && i + 1 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) == 0x80) {
      out += '\0';
      i += 2;
      continue;
    }
    const Decoded d = decode(text, i);
    if (d.length == 0) {
      appendUtf8(out, static_cast<unsigned char>(text[i]));
      // Only one byte is consumed, so the bytes after a bad lead are each tried again as a
      // possible start.
      ++i;
      continue;
    }
    if (isHigh(d.cp)) {
      // A high half takes three bytes. At the end of the text decode returns length 1, so the
      // length check also covers a missing partner.
      const Decoded low = decode(text, i + 3);
      if (low.length == 3 && isLow(low.cp)) {
        appendUtf8(out, 0x10000 + ((d.cp - 0xD800) << 10) + (low.cp - 0xDC00));
        i += 6;
        continue;
      }
    }
    if (isHigh(d.cp) || isLow(d.cp)) {
      appendUtf8(out, 0xFFFD);
    } else {
      out.append(text, i, d.length);
    }
    // A lone half skips just its own three bytes, leaving a pair right behind it to be joined on
    // the next round.
    i += d.length;
  }
  return out;
}

}  // namespace qs::tk
