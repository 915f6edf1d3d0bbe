// The font that measures key names for the settings rows: the game font at size 10 through
// FreeType, else "arial.ttf" (resolved as the renderer resolves it), else the toolkit's own
// measurement of the game font family, so that the rows can always be laid out.
#pragma once

#include <memory>
#include <string>

namespace qs {

class Face;

// A settings row's value widget stands this far right of the key: half as much again as the
// key's measured width, rounded to the nearest pixel with halves going to the even neighbour.
int valueOffset(int keyWidth);

class MeasureFont {
 public:
  // Loads data/minecraft.ttf at `size`, falling back as above. Never throws.
  static MeasureFont load(const std::string& gamePath = "data/minecraft.ttf", int size = 10,
                          const std::string& fallbackPath = "arial.ttf");

  // Width in pixels of the text's bounding box drawn at (0, 0): right edge minus left edge.
  int width(const std::string& text) const;
  // Where the measurement comes from: the font file's path, or "" for the toolkit's measure.
  std::string source() const;

 private:
  std::shared_ptr<const Face> face_;
  int size_ = 10;
};

}  // namespace qs
