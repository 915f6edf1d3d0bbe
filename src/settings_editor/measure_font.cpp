#include "settings_editor/measure_font.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "render/face.h"
#include "shell/general_data.h"
#include "tk/tk.h"

namespace qs {
namespace {

// The characters of UTF-8 text (a malformed byte stands for itself, as U+FFFD).
std::u32string codepoints(const std::string& s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    out.push_back(firstCodepoint(s.substr(i, len)));
    i += std::min(len, s.size() - i);
  }
  return out;
}

}  // namespace

int valueOffset(int keyWidth) { return static_cast<int>(std::nearbyint(1.5 * keyWidth)); }

MeasureFont MeasureFont::load(const std::string& gamePath, int size, const std::string& fallbackPath) {
  MeasureFont f;
  f.size_ = size;
  for (const std::string& path : {gamePath, fallbackPath}) {
    try {
      f.face_ = openFace(path, size);
      return f;
    } catch (const std::exception&) {
      // Try the next font; the toolkit measures when none loads.
    }
  }
  return f;
}

int MeasureFont::width(const std::string& text) const {
  if (!face_) return std::stoi(tk::call("font", "measure", gameFont(size_), text));
  return face_->boxWidth(codepoints(text));
}

std::string MeasureFont::source() const { return face_ ? face_->path() : std::string(); }

}  // namespace qs
