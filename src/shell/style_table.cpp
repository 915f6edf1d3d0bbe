/*
 * Both functions treat a colour as hex digits in text: one swaps digit pairs, the other inverts
 * channels.
 */
#include "shell/style_table.h"

#include <cstdio>
#include <stdexcept>

namespace qs {

std::string hoverColor(const std::string& color) {
  static const std::pair<const char*, const char*> kSteps[] = {
      {"be", "de"}, {"00", "20"}, {"fe", "ce"}, {"3f", "5f"},
      {"d9", "b9"}, {"a3", "c3"}, {"34", "54"}, {"ff", "df"},
  };
  std::string c = color;
  // Each pass rereads the previous result, so the order matters, and pairs also match across
  // channel borders: 131be5 becomes 131de5.
  for (auto [from, to] : kSteps) {
    std::string out;
    std::size_t i = 0;
    while (i < c.size()) {
      if (c.compare(i, 2, from) == 0) {
        out += to;
        i += 2;
      } else {
        out += c[i++];
      }
    }
    c = out;
  }
  return c;
}

std::string textColor(const std::string& color) {
  if (color.size() != 6) throw std::invalid_argument("not a six-digit colour: " + color);
  std::string out;
  for (int ch = 0; ch < 3; ++ch) {
    // For example, 1a is 26, and 255 - 26 is written as e5.
    int v = std::stoi(color.substr(ch * 2, 2), nullptr, 16);
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", 255 - v);
    out += buf;
  }
  return out;
}

}  // namespace qs
