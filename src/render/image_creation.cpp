/*
 * Turns tagged text into pixels on a screenshot and saves the result as a PNG. The constructor and
 * updateValues build a Settings snapshot and publish it under a mutex; make takes one snapshot,
 * then reads the screenshot, draws the text, pastes the watermark and writes the file in that
 * order. Its outcome goes out through the completion event, the status line and standard output.
 * Parsed colours and scaled watermark copies are cached behind mutexes of their own, so
 * overlapping requests can share them. config must be ready before construction, and storage_file
 * before a request records its values.
 */
#include "render/image_creation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "platform/files.h"
#include "render/draw.h"
#include "settings/config.h"
#include "settings/storage.h"
#include "settings/text_file.h"

namespace qs {

std::unique_ptr<ImageCreation> IC;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void printLine(const std::string& line) { textfile::printLine(line); }

// A screenshot or output folder that does not exist (the failure the user is told apart).
struct NotFound : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Settings are 64-bit; the renderer works in int, so far-out values are held at a bound
// that no image reaches instead of overflowing. Below 2^30, so that xmax - x fits too.
int setting(const char* key) {
  // The bound is 1073741823. With x at the lower bound and xmax at the upper one, xmax - x is
  // 2147483646, one below the largest 32-bit int.
  constexpr std::int64_t kBound = (1 << 30) - 1;
  const std::int64_t v = config->gvInt(key);
  return static_cast<int>(std::clamp(v, -kBound, kBound));
}

constexpr const char* kRegularPath = "data/minecraft.ttf";
constexpr const char* kBoldPath = "data/minecraftbold.ttf";
constexpr const char* kItalicPath = "data/minecraftitalic.ttf";
constexpr const char* kFallbackFont = "arial.ttf";
constexpr const char* kWatermarkPath = "data/fhlogo.png";
constexpr int kDefaultFontsize = 24;

// Signs, spaces and the x of a 0x prefix give -1 like any other non-digit, and hextodec turns that
// into an exception.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Rounds once, to whole hundredths, so a carry reaches the seconds: 0.996 becomes 100 and prints
// as 1.0, 12.345678 becomes 1235 and prints as 12.35. Expects a value that is not negative, as
// steady-clock differences are.
std::string formatSeconds(double seconds) {
  const long long cents = std::llround(seconds * 100.0);
  std::string text = std::to_string(cents / 100) + ".";
  const long long frac = cents % 100;
  if (frac % 10 == 0) {
    text += std::to_string(frac / 10);
  } else {
    // Both digits are written out so that a leading zero survives: 7 hundredths give "07", not
    // "7".
    text += static_cast<char>('0' + frac / 10);
    text += static_cast<char>('0' + frac % 10);
  }
  return text;
}

ImageCreation::Faces ImageCreation::loadFaces(int fontsize) {
  if (fontsize < 1) {
    // A size the text facility refuses would stop every start; the default size serves.
    printLine("fontsize " + std::to_string(fontsize) + " is below 1, using " +
              std::to_string(kDefaultFontsize));
    fontsize = kDefaultFontsize;
  }
  Faces faces;
  // The size really used travels with the faces, so buildFaceMap can replace a rejected number in
  // the snapshot.
  faces.size = fontsize;
  // The three faces stand or fall together. If the bold file fails, the regular face already
  // opened is given up too, so one text never mixes game and fallback faces.
  try {
    faces.regular = openFace(kRegularPath, fontsize);
    faces.bold = openFace(kBoldPath, fontsize);
    faces.italic = openFace(kItalicPath, fontsize);
  } catch (const FontFileError&) {
    // A failure here is not caught by this handler and leaves loadFaces, which leaves the caller's
    // snapshot with the faces it had.
    faces.regular = openFace(kFallbackFont, fontsize);
    faces.bold = faces.italic = faces.regular;
  }
  return faces;
}

void ImageCreation::buildFaceMap(Settings& s, const Faces& faces) {
  s.fontsize = faces.size;
  s.font = faces.regular;
  s.fontbold = faces.bold;
  s.fontitalic = faces.italic;
  // The keys are the feature strings drawText looks up; a string missing here makes it throw.
  // Underline and overstrike use the regular face because their lines are drawn as separate
  // points.
  s.fonts = {{"", s.font},
             {"underline", s.font},
             {"overstrike", s.font},
             {"italic", s.fontitalic},
             {"bold", s.fontbold}};
}

// Only the pointer changes under the lock. A render that took the previous snapshot keeps it, and
// its faces, alive through its own shared_ptr.
void ImageCreation::publish(std::shared_ptr<const Settings> s) {
  std::lock_guard lock(settingsMutex_);
  settings_ = std::move(s);
}

std::shared_ptr<const ImageCreation::Settings> ImageCreation::settings() const {
  std::lock_guard lock(settingsMutex_);
  return settings_;
}

ImageCreation::ImageCreation() {
  auto s = std::make_shared<Settings>();
  s->x = setting("x");
  s->y = setting("y");
  s->xmax = setting("xmax");
  s->maxlen = s->xmax - s->x;
  buildFaceMap(*s, loadFaces(setting("fontsize")));
  // Published before it is complete because calibrate reaches the regular face through settings().
  // yshift in turn needs the height that calibrate measures, hence the second snapshot.
  publish(s);
  height = 0;
  calibrate();
  // A copy, since the first snapshot is already published and must not change any more.
  auto full = std::make_shared<Settings>(*s);
  full->linespacing = setting("linespacing");
  full->yshift = height + full->linespacing;
  full->xcorrection = setting("xcorrection");
  publish(full);

  Image logo = readImage(kWatermarkPath);
  if (logo.channels != 4)
    throw std::runtime_error(std::string(kWatermarkPath) + " must have red, green, blue and alpha");
  // The clock starts after the logo is read and checked, so the printed time covers the fade and
  // not the file access.
  const auto start = Clock::now();
  fadeWatermark(logo);
  wm = std::move(logo);
  printLine("execution time: " + formatSeconds(std::chrono::duration<double>(Clock::now() - start).count()));
}

void ImageCreation::updateValues() {
  // Starting from a copy of the current snapshot means that a throw part-way leaves the fields not
  // yet reached at their previous values.
  auto s = std::make_shared<Settings>(*settings());
  try {
    s->x = setting("x");
    s->y = setting("y");
    s->linespacing = setting("linespacing");
    s->xmax = setting("xmax");
    s->fontsize = setting("fontsize");
    s->xcorrection = setting("xcorrection");
    s->maxlen = s->xmax - s->x;
    s->yshift = height + s->linespacing;  // stays so when the faces fail to load
    const Faces faces = loadFaces(s->fontsize);
    buildFaceMap(*s, faces);
    // The glyph height follows the new size at once, as a fresh start with it measures it.
    height = tallestCapital(*faces.regular);
    // Computed again because the value set before loading used the previous height. That height is
    // assigned above, not raised as in calibrate, so a smaller font brings the lines closer
    // together.
    s->yshift = height + s->linespacing;
  } catch (...) {
    publish(s);  // what was re-read stays; the faces are the previous ones
    throw;
  }
  publish(s);
}

// The lock is not held while parsing, so two threads may parse the same new colour; emplace keeps
// the first entry and both results are equal. A bad colour throws before it can be stored.
Rgb ImageCreation::hextodec(const std::string& color) {
  {
    std::lock_guard lock(colorMutex_);
    if (auto it = colorMemo_.find(color); it != colorMemo_.end()) return it->second;
  }
  int channel[3];
  for (int k = 0; k < 3; ++k) {
    const std::size_t from = 2 * static_cast<std::size_t>(k);
    // Each pair needs at least one digit, and text after the sixth is ignored. "12345" splits into
    // 12, 34 and 5, giving 18, 52 and 5; "ffff" has nothing at index 4 and throws.
    if (from >= color.size()) throw std::invalid_argument("colour '" + color + "' is too short");
    int value = 0;
    for (std::size_t i = from; i < std::min(from + 2, color.size()); ++i) {
      const int d = hexDigit(color[i]);
      if (d < 0) throw std::invalid_argument("colour '" + color + "' is not hexadecimal");
      value = value * 16 + d;
    }
    channel[k] = value;
  }
  const Rgb rgb{channel[0], channel[1], channel[2]};
  std::lock_guard lock(colorMutex_);
  colorMemo_.emplace(color, rgb);
  return rgb;
}

// The match is exact and case-sensitive. Any other feature yields an empty run, not an error.
DecorationRun ImageCreation::compare(const std::string& textattribute, int letlen, int basex, int basey,
                                     Rgb color) const {
  if (textattribute == "underline") return makeunderline(letlen, basex, basey, color);
  if (textattribute == "overstrike") return makeoverstrike(letlen, basex, basey, color);
  return {};
}

DecorationRun ImageCreation::makeunderline(int letlen, int basex, int basey, Rgb color) const {
  return makeUnderlineRun(letlen, basex, basey, settings()->y, color);
}

DecorationRun ImageCreation::makeoverstrike(int letlen, int basex, int basey, Rgb color) const {
  return makeOverstrikeRun(letlen, basex, basey, settings()->y, color);
}

int ImageCreation::tallestCapital(const Face& face) {
  int tallest = 0;
  for (char32_t c = U'A'; c <= U'Z'; ++c) tallest = std::max(tallest, face.boxHeight(c));
  return tallest;
}

// Can only raise the height, which is why the constructor sets it to 0 first.
void ImageCreation::calibrate() { height = std::max(height, tallestCapital(*settings()->font)); }

void ImageCreation::setStatusLine(std::function<void(const std::string&)> post) {
  std::lock_guard lock(hooksMutex_);
  statusLine_ = std::move(post);
}

void ImageCreation::setBeforeDone(std::function<void(const std::string&)> hold) {
  std::lock_guard lock(hooksMutex_);
  beforeDone_ = std::move(hold);
}

void ImageCreation::setViewer(std::function<void(const std::string&)> show) {
  std::lock_guard lock(hooksMutex_);
  viewer_ = std::move(show);
}

// The hook is copied under the lock and called after its release, so a slow hook does not block
// the setters and a hook may itself call one without deadlock.
void ImageCreation::callHook(const std::function<void(const std::string&)>& hook, const std::string& arg) const {
  std::function<void(const std::string&)> f;
  {
    std::lock_guard lock(hooksMutex_);
    f = hook;
  }
  if (f) f(arg);
}

void ImageCreation::post(const std::string& text) const { callHook(statusLine_, text); }

// Measures the whole text before touching a pixel, so an unknown feature or a bad colour throws
// with the image unchanged. By then advances holds the cells measured so far, which make still
// prints.
void ImageCreation::drawText(Image& img, const TagTable& tags, const Settings& s, std::string& advances) {
  struct CellDraw {
    // Points into a face, so the snapshot s, which owns the faces, must outlive the drawing loop.
    const Glyph* glyph;
    int ascender;
  };
  // metrics and draws mirror the shape of tags, so the row and col of a placed glyph index both.
  MetricsTable metrics(tags.size());
  std::vector<std::vector<CellDraw>> draws(tags.size());
  for (std::size_t r = 0; r < tags.size(); ++r) {
    metrics[r].reserve(tags[r].size());
    draws[r].reserve(tags[r].size());
    for (const TagCell& cell : tags[r]) {
      const auto face = s.fonts.find(cell.feature);
      if (face == s.fonts.end()) throw std::invalid_argument("unknown feature '" + cell.feature + "'");
      const Glyph& glyph = face->second->glyph(firstCodepoint(cell.ch));
      const int advance = glyph.advance + s.xcorrection;
      advances += std::to_string(advance);
      advances += ' ';
      metrics[r].push_back({advance, hextodec(cell.color)});
      draws[r].push_back({&glyph, face->second->ascender()});
    }
  }
  const Layout layout =
      layOut(tags, metrics, {s.x, s.y, s.yshift, effectiveLineWidth(img.width, s.x, s.maxlen)});
  for (const PlacedGlyph& g : layout.glyphs) {
    const CellDraw& d = draws[g.row][g.col];
    drawCharacter(img, *d.glyph, d.ascender, g.x, g.y, metrics[g.row][g.col].color);
  }
  for (const DecorationPoint& p : layout.overline) setPixel(img, p.x, p.y, p.color);
}

std::shared_ptr<const Image> ImageCreation::scaledWatermark(int width, int height, const ImageRect& part) {
  // Screenshots come in few sizes: their copies are kept, unless a huge one would stay behind.
  constexpr std::size_t kMaxKeptBytes = 16u << 20;
  // At four bytes a pixel the limit is 4194304 pixels, for instance 2048 by 2048. The casts make
  // the product std::size_t, where int could overflow.
  const bool keep = std::size_t(part.width) * std::size_t(part.height) * 4 <= kMaxKeptBytes;
  // The cropped part belongs to the key: the same scaled size cut differently holds different
  // pixels.
  const auto key = std::make_tuple(width, height, part.x, part.y, part.width, part.height);
  if (keep) {
    std::lock_guard lock(wmMutex_);
    if (auto it = wmCopies_.find(key); it != wmCopies_.end()) return it->second;
  }
  // Resized without the lock, so overlapping requests may both do the work; the first copy is kept
  // and each caller returns a valid one.
  auto copy = std::make_shared<const Image>(resizeBicubicPart(wm, width, height, part));
  if (keep) {
    std::lock_guard lock(wmMutex_);
    // At eight entries the cache is emptied as a whole, which caps it at 128 MiB. A render still
    // pasting a dropped copy holds it through its shared_ptr.
    if (wmCopies_.size() >= 8) wmCopies_.clear();
    wmCopies_.emplace(key, copy);
  }
  return copy;
}

void ImageCreation::pasteWatermark(Image& img) {
  const WatermarkPlacement p = placeWatermark(img.width, img.height, wm.width, wm.height);
  if (p.width < 1 || p.height < 1) return;  // nothing left to show
  // Only the part of the copy that lands inside the image is made: on a very wide image the
  // whole copy would be far larger than the image itself.
  const int x0 = std::max(0, -p.x), y0 = std::max(0, -p.y);
  // The corners are in the copy's own coordinates. With p.x = -5, a copy 20 wide and an image 10
  // wide, x runs from 5 to 15 and the part is pasted at column 0.
  const int x1 = std::min(p.width, img.width - p.x), y1 = std::min(p.height, img.height - p.y);
  if (x0 >= x1 || y0 >= y1) return;
  const ImageRect part{x0, y0, x1 - x0, y1 - y0};
  pasteWithAlpha(img, *scaledWatermark(p.width, p.height, part), p.x + x0, p.y + y0);
}

// The values are assigned in memory first and written once at the end, so they stay assigned even
// when the write throws.
void ImageCreation::recordLastUsed(const std::string& imageInput, const std::string& outputPath,
                                   const std::string& outputName) {
  bool updateStorage = false;
  if (config->gvBool("useLatestInputPath")) {
    storage_file->set("latestInputPath", imageInput);
    updateStorage = true;
  }
  if (config->gvBool("useLatestOutputPath")) {
    storage_file->set("latestOutputPath", outputPath);
    updateStorage = true;
  }
  if (config->gvBool("useLatestName")) {
    storage_file->set("latestName", outputName);
    updateStorage = true;
  }
  if (updateStorage) storage_file->create_file();
}

void ImageCreation::make(const TagTable& tags, std::string imageInput, std::string outputPath,
                         std::string outputName, bool instantShow, CompletionEvent& ev1) {
  const auto start = Clock::now();
  // Plain concatenation: outputPath must end in its own separator, as "out/" does.
  const std::string imageOutput = outputPath + outputName;
  std::string advances;
  bool advancesPrinted = false;

  // The render worker catches nothing, so nothing may leave make. The event is set first and
  // takes the failure text along, to be posted behind the status worker's own report.
  const auto fail = [&](const char* text, const std::string& diagnostic) noexcept {
    try {
      // The closure can run after make has returned. It therefore holds text as a bare pointer,
      // which must be one of the static constants, and needs this renderer to be alive still.
      ev1.fail([this, text] {
        try {
          post(text);
        } catch (...) {
          // The status line is gone; the request is over either way.
        }
      });
      if (!advancesPrinted && !advances.empty()) printLine(advances);
      printLine(diagnostic);
    } catch (...) {
      ev1.set();  // standard output failed in turn; the request is over either way
    }
  };

  try {
    try {
      const std::shared_ptr<const Settings> s = settings();
      std::error_code ec;
      // With an error code, exists returns false instead of throwing, so a path that cannot be
      // examined is reported as not found too.
      if (!fs::exists(platform::toFsPath(imageInput), ec)) throw NotFound("no screenshot at " + imageInput);
      Image img = readImage(imageInput);

      drawText(img, tags, *s, advances);
      printLine(advances);
      advancesPrinted = true;

      pasteWatermark(img);

      const std::string file = imageOutput + ".png";
      try {
        writePng(file, img);
      } catch (const std::exception& e) {
        // The folder is examined only after a failed write, to tell a missing folder from other
        // write errors. An empty path stands for the current directory.
        if (!fs::is_directory(platform::toFsPath(outputPath.empty() ? "." : outputPath), ec)) throw NotFound(e.what());
        // Rethrows with the exception's own type, so the ImageError handler below can still pick
        // it out.
        throw;
      }
      printLine("saved");

      // Taken before the hook, so time a request is held there does not count.
      const auto end = Clock::now();
      callHook(beforeDone_, file);
      ev1.set();
      printLine("Execution time: " + formatSeconds(std::chrono::duration<double>(end - start).count()) + "s");

      // The image is saved, and the status line keeps the status worker's "Создалось за": a
      // failure from here on is told on standard output, in a line of its own.
      const char* step = "image not shown: ";
      try {
        if (instantShow) callHook(viewer_, file);
        step = "last-used values not recorded: ";
        recordLastUsed(imageInput, outputPath, outputName);
      } catch (const std::exception& e) {
        printLine(step + std::string(e.what()));
      } catch (...) {
        printLine(step + std::string("unknown failure"));
      }
    } catch (const NotFound&) {
      // This handler must precede the std::exception one, since NotFound derives from it and would
      // otherwise get the general failure text.
      fail(kNotFoundText, kNotFoundText);
    } catch (const ImageError& e) {
      if (e.notFound())
        fail(kNotFoundText, kNotFoundText);
      else
        fail(e.tooLarge() ? kTooLargeText : kFailedText, std::string("image not made: ") + e.what());
    } catch (const std::exception& e) {
      fail(kFailedText, std::string("image not made: ") + e.what());
    } catch (...) {
      fail(kFailedText, "image not made: unknown failure");
    }
  } catch (...) {
    ev1.set();  // even building a failure text failed
  }
}

}  // namespace qs
