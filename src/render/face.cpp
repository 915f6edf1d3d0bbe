/*
 * Loads a font with FreeType and turns characters into coverage bitmaps and text measurements. The
 * constructor reads the file into memory, opens the face on that buffer, sets the size and
 * prepares the stroker, in that order, since each step uses the one before. glyph builds a
 * character on first use and keeps it, while boxHeight and boxWidth measure afresh on each call.
 * These three take the same mutex, because each load overwrites the face's single glyph slot.
 * openFace adds a second try with an installed font.
 */
#include "render/face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "platform/files.h"
#include "platform/platform.h"

namespace qs {

namespace {

// 26.6 to whole pixels, rounding half up, as text measurement does.
int roundPixels(FT_Pos v) { return static_cast<int>(((v + 32) & -64) >> 6); }

// Copies the pixels out, because the next load reuses FreeType's buffer. An empty bitmap, such as
// a space's, leaves coverage empty and skips the loop.
void copyBitmap(const FT_Bitmap& bm, int left, int top, GlyphBitmap& out) {
  out.left = left;
  out.top = top;
  out.width = static_cast<int>(bm.width);
  out.rows = static_cast<int>(bm.rows);
  out.coverage.assign(static_cast<std::size_t>(out.width) * out.rows, 0);
  for (int r = 0; r < out.rows; ++r) {
    // pitch is the distance in bytes between rows. It can exceed the width through padding and can
    // be negative, hence the signed arithmetic.
    const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
    std::uint8_t* dst = out.coverage.data() + static_cast<std::size_t>(r) * out.width;
    if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
      // One bit per pixel, highest bit first: column 10 is in byte 10 >> 3 = 1 under the mask 0x80
      // >> 2 = 0x20.
      for (int c = 0; c < out.width; ++c) dst[c] = (src[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
    } else {
      std::copy(src, src + out.width, dst);
    }
  }
}

}  // namespace

struct Face::Impl {
  std::string data;  // FreeType reads the face from this buffer for the face's lifetime
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  FT_Stroker stroker = nullptr;
  mutable std::mutex mutex;  // FreeType objects are not thread-safe; guards them and the cache
  mutable std::unordered_map<char32_t, std::unique_ptr<Glyph>> cache;

  // The stroker and face go before the library they belong to. The null checks matter when the
  // Face constructor throws halfway. data is destroyed after this body, so the face never outlives
  // its buffer.
  ~Impl() {
    if (stroker) FT_Stroker_Done(stroker);
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }

  // The caller must hold the mutex. A stage that fails leaves its part of the glyph at the
  // defaults, so a character may come back without ink but is still cached.
  Glyph build(char32_t cp) const {
    Glyph g;
    const FT_UInt index = FT_Get_Char_Index(face, cp);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0)
      g.advance = static_cast<int>(face->glyph->metrics.horiAdvance / 64);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_RENDER) == 0)
      copyBitmap(face->glyph->bitmap, face->glyph->bitmap_left, face->glyph->bitmap_top, g.fill);
    // Embedded bitmaps are refused here because the stroker needs a vector outline.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) == 0) {
      FT_Glyph glyph = nullptr;
      if (FT_Get_Glyph(face->glyph, &glyph) == 0) {
        // The last argument, 1, makes each call free its input and put the new glyph in its place.
        // On failure the old one stays, so the single FT_Done_Glyph below frees whichever is left.
        if (FT_Glyph_Stroke(&glyph, stroker, 1) == 0 &&
            FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
          auto* bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
          copyBitmap(bg->bitmap, bg->left, bg->top, g.outline);
        }
        FT_Done_Glyph(glyph);
      }
    }
    return g;
  }
};

Face::Face(const std::string& path, int pixelSize) : impl_(std::make_unique<Impl>()), path_(path) {
  // Checked before the file is read, and as a FaceError, so openFace does not try an installed
  // font for a bad size.
  if (pixelSize < 1) throw FaceError("font size must be 1 or more, not " + std::to_string(pixelSize));
  {
    platform::FileRead file = platform::readRegularFile(path, std::numeric_limits<std::uint64_t>::max());
    using Outcome = platform::FileRead::Outcome;
    if (file.status == Outcome::kMissing) throw FontFileError("cannot open font file " + path);
    if (file.status != Outcome::kOk) throw FontFileError("cannot read font file " + path);
    impl_->data = std::move(file.bytes);
  }
  if (FT_Init_FreeType(&impl_->lib) != 0) throw FaceError("cannot start FreeType");
  if (FT_New_Memory_Face(impl_->lib, reinterpret_cast<const FT_Byte*>(impl_->data.data()),
                         static_cast<FT_Long>(impl_->data.size()), 0, &impl_->face) != 0) {
    // Keeps the destructor from releasing a face that was never opened.
    impl_->face = nullptr;
    throw FontFileError("not a font file: " + path);
  }
  if (FT_Set_Pixel_Sizes(impl_->face, 0, static_cast<FT_UInt>(pixelSize)) != 0)
    throw FaceError("font " + path + " refuses size " + std::to_string(pixelSize));
  if (FT_Stroker_New(impl_->lib, &impl_->stroker) != 0) throw FaceError("cannot make a stroker");
  // The radius is in 1/64 pixel: 3 * 64 = 192.
  FT_Stroker_Set(impl_->stroker, kStrokeWidth * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
  size_ = pixelSize;
  // The scaled metrics exist only after the size is set.
  ascender_ = roundPixels(impl_->face->size->metrics.ascender);
}

// Defined here because destroying impl_ needs the complete Impl.
Face::~Face() = default;

std::string Face::familyName() const { return impl_->face->family_name ? impl_->face->family_name : ""; }

// The returned reference stays valid for the face's lifetime: entries are never erased, and growth
// of the map does not move the glyphs.
const Glyph& Face::glyph(char32_t cp) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->cache.find(cp);
  if (it == impl_->cache.end())
    it = impl_->cache.emplace(cp, std::make_unique<Glyph>(impl_->build(cp))).first;
  return *it->second;
}

int Face::boxHeight(char32_t cp) const {
  std::lock_guard lock(impl_->mutex);
  FT_Face face = impl_->face;
  if (FT_Load_Glyph(face, FT_Get_Char_Index(face, cp), FT_LOAD_DEFAULT) != 0) return 0;
  FT_Glyph glyph = nullptr;
  if (FT_Get_Glyph(face->glyph, &glyph) != 0) return 0;
  FT_BBox box;
  FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_SUBPIXELS, &box);
  FT_Done_Glyph(glyph);
  // Each edge is rounded before subtracting. With yMax = 100 and yMin = -40 this gives 2 - (-1) =
  // 3, while rounding the difference 140 would give 2.
  return roundPixels(box.yMax) - roundPixels(box.yMin);
}

int Face::boxWidth(const std::u32string& text) const {
  std::lock_guard lock(impl_->mutex);
  FT_Face face = impl_->face;
  // No pair kerning: the imaging library's basic layout adds a pair's whole pixels as 1/64 px,
  // which moves no box of a key name.
  FT_Pos position = 0;  // 26.6
  // Both start at the origin, so empty text measures 0 and ink that begins right of the pen does
  // not narrow the box.
  FT_Pos left = 0, right = 0;
  for (char32_t cp : text) {
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, cp), FT_LOAD_DEFAULT) != 0) continue;
    const FT_Pos pen = roundPixels(position);
    // The sum stays unrounded so errors do not build up: two advances of 666 end at 1332, which
    // rounds to 21 pixels, not 10 + 10.
    position += face->glyph->metrics.horiAdvance;
    right = std::max<FT_Pos>(right, roundPixels(position));
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(face->glyph, &glyph) != 0) continue;
    FT_BBox box;
    FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_PIXELS, &box);
    FT_Done_Glyph(glyph);
    left = std::min(left, pen + box.xMin);
    right = std::max(right, pen + box.xMax);
  }
  return static_cast<int>(right - left);
}

std::shared_ptr<const Face> openFace(const std::string& path, int pixelSize) {
  try {
    return std::make_shared<const Face>(path, pixelSize);
  } catch (const FontFileError&) {
    const std::string installed = platform::findInstalledFont(path);
    if (installed.empty()) throw;
    // If this load fails too, its own error reaches the caller, naming the installed path.
    return std::make_shared<const Face>(installed, pixelSize);
  }
}

// The lead byte gives the length and the top bits, and each further byte adds six. E2 82 AC goes
// 0x2, 0x82, 0x20AC.
char32_t firstCodepoint(const std::string& s) {
  if (s.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  if (p[0] < 0x80) return p[0];
  int len = 0;
  char32_t cp = 0;
  if ((p[0] & 0xE0) == 0xC0)
    len = 2, cp = p[0] & 0x1F;
  else if ((p[0] & 0xF0) == 0xE0)
    len = 3, cp = p[0] & 0x0F;
  else if ((p[0] & 0xF8) == 0xF0)
    len = 4, cp = p[0] & 0x07;
  else
    return 0xFFFD;
  // Must come before the loop, which reads up to len bytes.
  if (n < static_cast<std::size_t>(len)) return 0xFFFD;
  for (int i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  return cp;
}

}  // namespace qs
