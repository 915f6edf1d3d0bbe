// A TrueType face loaded at a pixel size, with its glyphs (advance, black outline and fill
// coverage) cached per character. Faces are shared by concurrent renders: every member is
// safe to call from several threads, and a face never changes once loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qs {

// The font file is missing, unreadable or not a font.
class FontFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Any other failure to load a face (a refused size, for one).
class FaceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Coverage of one glyph image, 0 to 255, rows tightly packed. left/top place its top-left
// pixel relative to the pen: column pen + left, row baseline - top.
struct GlyphBitmap {
  int left = 0;
  int top = 0;
  int width = 0;
  int rows = 0;
  std::vector<std::uint8_t> coverage;
};

struct Glyph {
  int advance = 0;      // whole pixels, truncated toward zero
  GlyphBitmap outline;  // the glyph widened by the stroke width to all sides
  GlyphBitmap fill;     // the glyph itself
};

class Face {
 public:
  // The stroke width of the black outline drawn around every character.
  static constexpr int kStrokeWidth = 3;

  // Loads the font file at a size in pixels (1 or more). Throws FontFileError when the file
  // cannot be opened or read as a font, FaceError for any other failure.
  Face(const std::string& path, int pixelSize);
  ~Face();
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  const std::string& path() const { return path_; }
  int size() const { return size_; }
  std::string familyName() const;
  // The ascender line's distance below the top of a text line, in whole pixels.
  int ascender() const { return ascender_; }

  // The glyph of a character (a character the face lacks gives its missing-glyph box).
  const Glyph& glyph(char32_t cp) const;
  int advance(char32_t cp) const { return glyph(cp).advance; }
  // Height of the character's bounding box as text measurement reports it.
  int boxHeight(char32_t cp) const;
  // Width of the text's bounding box as text measurement reports it, the text laid out at
  // (0, 0) in one run: the box holds each glyph's grid-fitted outline box at its rounded pen
  // position and the pen's line from 0 to the text's whole advance.
  int boxWidth(const std::u32string& text) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string path_;
  int size_ = 0;
  int ascender_ = 0;
};

// Loads a face from a path; when that fails for the file's sake, from the installed font with
// the same file name (platform::findInstalledFont). Throws FontFileError when neither loads.
std::shared_ptr<const Face> openFace(const std::string& path, int pixelSize);

// Decodes the first UTF-8 character of s (U+FFFD for a malformed one, 0 for an empty s).
char32_t firstCodepoint(const std::string& s);

}  // namespace qs
