/*
 * Paints a background pixel by pixel from a seed, lays chat and screen furniture over a copy of it
 * in coarse font pixels, and returns the picture with the text a reader should get from it and a
 * mask of the letters' pixels. Lines come from chatLines, are coloured by chatMessage and go to
 * drawGameShot, which wraps them, darkens a box and draws the glyphs in that order, since later
 * drawing covers earlier. characterAccuracy then scores a recognised text against the expected
 * one. Variation comes from seeds through integer mixing, so a picture can be made again.
 */
#include "recognition/game_shots.h"

#include <algorithm>
#include <cmath>

#include "render/draw.h"

namespace qs::shots {

namespace {

// Mixes a position and a seed into 32 bits. Unsigned arithmetic wraps by definition, so large
// products are fine, and the same arguments give the same value, which lets scenes be coloured one
// pixel at a time without storing anything.
std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t v = x * 73856093u ^ y * 19349663u ^ seed * 83492791u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  return v ^ (v >> 15);
}

// Shifts the three channels by the same step from -amount to +amount, so the brightness changes
// more than the hue. With amount 10 and h = 45, 45 % 21 is 3 and the step is -7. The clamp matters
// because the channels are later cut to bytes.
Rgb jitter(Rgb c, int amount, std::uint32_t h) {
  const int d = static_cast<int>(h % (2 * amount + 1)) - amount;
  return {std::clamp(c.r + d, 0, 255), std::clamp(c.g + d, 0, 255), std::clamp(c.b + d, 0, 255)};
}

// Game blocks: 16-px squares of one shade with a per-pixel texture.
Rgb blockTexture(int x, int y, std::uint32_t seed, Rgb base, int blockVar, int pixelVar) {
  // Pixels 32 to 47 all give x / 16 = 2, so a whole square shares one shade. The finer grain is 2
  // by 2 pixels and uses seed + 1; with the same seed both hashes would agree wherever the two
  // quotients do, as at the top left corner.
  const Rgb block = jitter(base, blockVar, hash(x / 16, y / 16, seed));
  return jitter(block, pixelVar, hash(x / 2, y / 2, seed + 1));
}

Rgb scaled(Rgb c, double f) {
  return {static_cast<int>(c.r * f), static_cast<int>(c.g * f), static_cast<int>(c.b * f)};
}

// Chat geometry in font pixels.
constexpr int kChatWidth = 320;  // text wraps here
constexpr int kChatLeft = 2;     // the text's left end; the box starts at 0
constexpr int kLinePitch = 15;   // from one line's top to the next
constexpr int kBaseline = 13;    // below the line's top
constexpr int kChatBottom = 40;  // the newest line's box ends this far above the bottom
constexpr int kChatTopMargin = 8;

// Draws onto the screen in font pixels, each one `scale` screen pixels square from the grid's
// phase on; font pixels partly outside the screen are clipped.
class GuiCanvas {
 public:
  // The scale must be at least 1, as sizes are divided by it, and the image needs three channels
  // or more.
  GuiCanvas(Image& image, int scale, int phaseX, int phaseY)
      : image_(image), scale_(scale), phaseX_(phaseX), phaseY_(phaseY) {}

  // Counts whole font pixels only. With 1920 screen pixels, phase 1 and scale 3 this is 1919 / 3 =
  // 639, and the two screen pixels left over belong to a clipped column that can be drawn on but
  // isn't counted.
  int width() const { return (image_.width - phaseX_) / scale_; }
  int height() const { return (image_.height - phaseY_) / scale_; }

  template <class F>
  void forBlock(int u, int v, F&& f) {
    // Clipping works by narrowing the range. At scale 3 and phase 2, u = -1 would cover columns -1
    // to 1 and is cut to 0 and 1; for u = -2 the end lies before the start and f is not called.
    const int x0 = std::max(0, phaseX_ + u * scale_), y0 = std::max(0, phaseY_ + v * scale_);
    const int x1 = std::min(image_.width, phaseX_ + (u + 1) * scale_);
    const int y1 = std::min(image_.height, phaseY_ + (v + 1) * scale_);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) f(image_.row(y) + x * image_.channels);
  }
  void set(int u, int v, Rgb c) {
    forBlock(u, v, [&](std::uint8_t* p) {
      p[0] = static_cast<std::uint8_t>(c.r);
      p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.b);
    });
  }
  // A translucent black box over the scene.
  void dim(int u0, int v0, int u1, int v1, double opacity) {
    // The upper ends are excluded and each font pixel is visited once. That matters here, as
    // dimming works on what is already there: two passes at 0.5 would leave a quarter of the
    // light.
    for (int v = v0; v < v1; ++v)
      for (int u = u0; u < u1; ++u)
        forBlock(u, v, [&](std::uint8_t* p) {
          for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(std::lround(p[k] * (1.0 - opacity)));
        });
  }
  void fill(int u0, int v0, int u1, int v1, Rgb c) {
    for (int v = v0; v < v1; ++v)
      for (int u = u0; u < u1; ++u) set(u, v, c);
  }
  void invert(int u, int v) {
    forBlock(u, v, [&](std::uint8_t* p) {
      for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(255 - p[k]);
    });
  }

 private:
  // A reference, so drawing goes straight into the caller's image, which must outlive the canvas.
  Image& image_;
  int scale_, phaseX_, phaseY_;
};

struct PlacedGlyph {
  // Address taken in layoutRuns and read later in drawShadowed, so the face's glyph has to stay in
  // place until the drawing is done.
  const Glyph* glyph;
  int x, baseline;
  Rgb colour;
};

// Lays out runs from x on a baseline; returns the glyphs with their places.
std::vector<PlacedGlyph> layoutRuns(const Face& face, const Message& runs, int x, int baseline) {
  // x runs on from one run to the next, so a change of colour leaves no gap. Nothing wraps here; a
  // line must already have been cut to width.
  std::vector<PlacedGlyph> out;
  for (const auto& run : runs)
    for (char32_t cp : decodeUtf8(run.text)) {
      const Glyph& g = face.glyph(cp);
      out.push_back({&g, x, baseline, run.colour});
      x += g.advance;
    }
  return out;
}

// Every glyph's shadow first, then the glyphs, so a letter is never covered by its
// neighbour's shadow. Marks the letters' pixels in ink when given.
void drawShadowed(GuiCanvas& gui, const std::vector<PlacedGlyph>& glyphs, std::vector<std::uint8_t>* ink) {
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& pg : glyphs) {
      const GlyphBitmap& bm = pg.glyph->fill;
      // Integer division, so white 255 gives a shadow of 63.
      const Rgb c = pass == 0 ? Rgb{pg.colour.r / 4, pg.colour.g / 4, pg.colour.b / 4} : pg.colour;
      const int off = pass == 0 ? 1 : 0;
      for (int r = 0; r < bm.rows; ++r)
        for (int col = 0; col < bm.width; ++col) {
          // Half coverage decides between on and off, which keeps every font pixel one solid
          // colour with no grey edges.
          if (bm.coverage[static_cast<std::size_t>(r) * bm.width + col] < 128) continue;
          // The bitmap's top is its height above the baseline: with baseline 13 and top 9, row 0
          // lands on v = 4.
          const int u = pg.x + bm.left + col + off, v = pg.baseline - bm.top + r + off;
          gui.set(u, v, c);
          // The canvas clips by itself but the mask doesn't: a u outside the width would mark a
          // pixel in a neighbouring row, and a bad v would write outside the vector.
          if (pass == 1 && ink && u >= 0 && v >= 0 && u < gui.width() && v < gui.height())
            (*ink)[static_cast<std::size_t>(v) * gui.width() + u] = 1;
        }
    }
}

// Adds up the same advances layoutRuns steps by, so text can be right-aligned or centred before it
// is placed.
int textWidth(const Face& face, const std::u32string& s) {
  int w = 0;
  for (char32_t cp : s) w += face.glyph(cp).advance;
  return w;
}

// Wraps a message at spaces to lines of at most kChatWidth; each line keeps its runs' colours.
std::vector<Message> wrap(const Face& face, const Message& message) {
  // The message is flattened to single characters that carry their colour, so a line can break
  // inside a run as well as between two. Runs are built again once the cut is known.
  struct Char {
    char32_t cp;
    Rgb colour;
  };
  std::vector<Char> chars;
  for (const auto& run : message)
    for (char32_t cp : decodeUtf8(run.text)) chars.push_back({cp, run.colour});
  std::vector<Message> lines;
  std::size_t start = 0;
  while (start < chars.size()) {
    std::size_t end = start, lastSpace = std::string::npos;
    int width = 0;
    while (end < chars.size()) {
      const int a = face.glyph(chars[end].cp).advance;
      // Each pass of the outer loop has to take at least one character to move on, which holds as
      // long as no single advance is wider than kChatWidth.
      if (width + a > kChatWidth) break;
      if (chars[end].cp == U' ') lastSpace = end;
      width += a;
      ++end;
    }
    std::size_t next = end;
    // When text is left over, the line is cut at its last space and that space is dropped. If
    // every advance were 6, 53 characters would fit; with a space at index 50 the line ends there
    // and the next starts at 51. A word without a space is cut at the limit instead. The npos test
    // is needed because npos is greater than any start, and a space at the very start is passed
    // over as it would give an empty line.
    if (end < chars.size() && lastSpace != std::string::npos && lastSpace > start) {
      end = lastSpace;
      next = lastSpace + 1;
    }
    Message line;
    for (std::size_t i = start; i < end; ++i) {
      const std::string utf8 = encodeUtf8(std::u32string(1, chars[i].cp));
      // Neighbours of one colour are merged, so a line gets a new run only where the colour
      // changes.
      if (!line.empty() && line.back().colour == chars[i].colour) {
        line.back().text += utf8;
      } else {
        line.push_back({utf8, chars[i].colour});
      }
    }
    lines.push_back(std::move(line));
    start = next;
  }
  return lines;
}

void drawHud(GuiCanvas& gui, const Face& face, std::uint32_t seed) {
  const int w = gui.width(), h = gui.height();
  // Nine slots of 20 font pixels and one more at each side make the 182, centred on the screen.
  const int x0 = (w - 182) / 2, y0 = h - 22;
  gui.dim(x0, y0, x0 + 182, y0 + 22, 0.55);
  for (int u = x0; u < x0 + 182; ++u) {
    gui.set(u, y0, {130, 130, 130});
    gui.set(u, y0 + 21, {60, 60, 60});
  }
  // Item counts and the level are gathered here and drawn at the very end, so that no later slot
  // or bar paints over them.
  std::vector<PlacedGlyph> counts;
  for (int slot = 0; slot < 9; ++slot) {
    const int sx = x0 + 1 + slot * 20;
    for (int v = y0; v < y0 + 22; ++v) gui.set(sx, v, {100, 100, 100});
    // One hash per slot settles whether it is empty, its colour, its count and its texture.
    // Different bits are shifted down for each channel so that they don't move together.
    const std::uint32_t hs = hash(static_cast<std::uint32_t>(slot), 5, seed);
    if (hs % 4 == 0) continue;  // an empty slot
    const Rgb base{static_cast<int>(60 + hs % 180), static_cast<int>(60 + (hs >> 8) % 180),
                   static_cast<int>(40 + (hs >> 16) % 160)};
    for (int v = 0; v < 16; ++v)
      for (int u = 0; u < 16; ++u) gui.set(sx + 2 + u, y0 + 3 + v, jitter(base, 30, hash(u / 2, v / 2, hs)));
    // Items whose hash divides by 3 show no number; the others get a count from 2 to 64.
    if (hs % 3 != 0) {
      const std::string n = std::to_string(2 + (hs >> 4) % 63);
      // Copying byte by byte into code points works because digits are ASCII. The width is needed
      // first, as the count is aligned to its right end.
      std::u32string n32(n.begin(), n.end());
      const int right = sx + 19;
      auto placed = layoutRuns(face, {{n, {255, 255, 255}}}, right - textWidth(face, n32), y0 + 20);
      counts.insert(counts.end(), placed.begin(), placed.end());
    }
  }
  // Hearts and the experience bar with its level above the hotbar.
  for (int k = 0; k < 10; ++k) {
    const int hx = x0 + k * 8, hy = y0 - 19;
    for (int v = 0; v < 7; ++v)
      for (int u = 0; u < 7; ++u) {
        // Row 0 sets u = 1, 2, 4 and 5, the two bumps; rows 1 to 3 are full, and below them the
        // width shrinks to 5, 3 and 1.
        const bool heart = v < 2 ? (u != 3 && u > 0 && u < 6) || (v == 1) : std::abs(u - 3) <= 6 - v;
        if (heart) gui.set(hx + u, hy + v, v < 3 && u < 3 ? Rgb{255, 120, 120} : Rgb{200, 20, 20});
      }
  }
  gui.fill(x0, y0 - 7, x0 + 182, y0 - 2, {20, 40, 10});
  // The filled part is 0 to 169 font pixels long; at 0 the range is empty and nothing is drawn.
  gui.fill(x0 + 1, y0 - 6, x0 + 1 + static_cast<int>(seed % 170), y0 - 3, {128, 255, 32});
  const std::string level = std::to_string(1 + seed % 40);
  const std::u32string level32(level.begin(), level.end());
  auto placed = layoutRuns(face, {{level, {128, 255, 32}}}, (w - textWidth(face, level32)) / 2, y0 - 8);
  counts.insert(counts.end(), placed.begin(), placed.end());
  // No mask is passed, so the HUD's digits never count as chat letters.
  drawShadowed(gui, counts, nullptr);
}

// The words of chatLines: a vocabulary of its own, apart from the training text's.
const char* const kNames[] = {"Arven",     "Borislav", "Kira_22", "Dobber",  "Eske",   "Fenrir", "Grom",
                              "Helka",     "Iskra",    "Jorund",  "Kestrel", "Lumen",  "Nox_13", "Orrin",
                              "Pell",      "Quill",    "Rusty",   "Sable",   "Tomek",  "Umber",  "Vex",
                              "Святослав", "Милена",   "Добрыня", "Всеслав", "Любава", "Радим",  "Забава",
                              "Ратибор",   "Тихон",    "Ульяна",  "Ефим",    "Ждан",   "Эмиль",  "Юрко",
                              "Фрося",     "Цветана",  "Щеглов",  "Яромир",  "Гордей", "Хорив",  "Нестор"};
const char* const kRanks[] = {"[Страж]",      "[Лекарь]", "[Mod]",  "[Builder]",
                              "[Старейшина]", "[Scout]",  "[Купец]"};
// Kept in lower case, because chatLines raises only the first letter of a line's text.
const char* const kRussian[] = {
    "сегодня",  "вечером", "пойдём", "рыбачить",   "на",       "старую",    "пристань", "кто",
    "видел",    "мой",     "топор",  "оставил",    "возле",    "колодца",   "верните",  "пожалуйста",
    "продам",   "овец",    "дёшево", "куплю",      "уголь",    "печь",      "остыла",   "нужен",
    "каменщик", "строим",  "стену",  "вокруг",     "посёлка",  "ночью",     "опасно",   "берите",
    "факелы",   "щиты",    "хлеб",   "мёд",        "ягоды",    "соберёмся", "у",        "мельницы",
    "через",    "час",     "шахта",  "обвалилась", "все",      "живы",      "ура",      "помогите",
    "донести",  "сундук",  "до",     "склада",     "эй",       "подожди",   "меня",     "заблудилась",
    "в",        "пещере",  "огонь",  "погас",      "холодно",  "чья",       "лодка",    "привязана",
    "к",        "причалу", "завтра", "ярмарка",    "объявляю", "турнир",    "лучников", "приз",
    "золотой",  "кубок",   "шесть",  "монет",      "за",       "сноп",      "жаль",     "ушёл",
    "дождь",    "размыл",  "дорогу", "съезд",      "ремонт",   "южный",     "тракт",    "вьюк",
    "подъём",   "хижина",  "цех",    "чертёж",     "шёлк",     "эхо",       "юрта",     "фонарь",
    "жёлудь",   "ёж",      "грибы"};
const char* const kEnglish[] = {
    "anyone", "seen",    "my",       "grey",   "horse", "near",     "the",     "river",   "bring",
    "some",   "torches", "we",       "need",   "more",  "glass",    "for",     "windows", "who",
    "took",   "bucket",  "from",     "well",   "going", "fishing",  "at",      "dawn",    "join",
    "us",     "trade",   "wool",     "wheat",  "quick", "question", "where",   "is",      "market",
    "square", "sorry",   "lagging",  "again",  "brb",   "thanks",   "mate",    "zombies", "broke",
    "fence",  "jump",    "over",     "wall",   "lazy",  "fox",      "village", "mayor",   "says",
    "taxes",  "drop",    "tomorrow", "bridge", "fixed", "next",     "to",      "old",     "oak",
    "quiet",  "please",  "vote",     "yes",    "or",    "no",       "boss",    "raid",    "tonight"};
// The empty entry stands three times in ten to make lines without a closing sign more frequent.
const char* const kEndings[] = {"", "", "", ".", "!", "?", "...", "!!", " :)", " ?!"};
// One entry holds a colon of its own. It does no harm to the split in chatMessage, as the one
// after the name comes first.
const char* const kExtras[] = {"x=120 z=-45", "18:30", "64", "3/5", "(ooc)", "#2", "100%", "+1", "7-8", "№4"};

}  // namespace

std::u32string decodeUtf8(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    // The mask keeps the first byte's payload, for instance 0x0f for three bytes. "№" is E2 84 96:
    // 2, then 0x84, then 0x2116. The bound in the loop below stops a character cut off at the end
    // from being read past the string.
    char32_t cp = len == 1 ? c : c & (0xff >> (len + 1));
    for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3f);
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

std::string encodeUtf8(const std::u32string& s) {
  std::string out;
  // Three bytes are the longest form written, so code points must be below 0x10000. U+0436 takes
  // the middle branch and gives D0 B6.
  for (char32_t cp : s) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      out += static_cast<char>(0xe0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }
  return out;
}

// The usual table of distances between prefixes, held as two rows: prev belongs to the first i - 1
// characters of a, cur to the first i. Row 0 is j insertions, column 0 is i deletions.
std::size_t editDistance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1])});
    std::swap(prev, cur);
  }
  // The swap has put the finished row in prev. For an empty a the loop never ran and this is b's
  // length.
  return prev[b.size()];
}

// The expected text must not be empty, as its length is the divisor. The result can fall below 0:
// 2 characters expected and 6 unrelated ones read give 1 - 6 / 2 = -2.
double characterAccuracy(const std::u32string& expected, const std::u32string& got) {
  return 1.0 - static_cast<double>(editDistance(expected, got)) / static_cast<double>(expected.size());
}

std::vector<std::string> chatLines(std::uint32_t seed, int count) {
  std::vector<std::string> out;
  std::uint32_t state = seed * 2654435761u + 1;
  // All choices draw from this one sequence, so adding, dropping or moving a call changes
  // everything after it. The low 8 bits are thrown away because in such a generator they repeat
  // after short periods. n must not be 0.
  auto next = [&](std::uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  auto pick = [&](const auto& list) { return std::string(list[next(std::size(list))]); };
  for (int i = 0; i < count; ++i) {
    std::string line;
    if (next(10) < 3) line += pick(kRanks) + " ";
    line += pick(kNames) + ": ";
    const bool russian = next(3) != 0;
    // Three to ten words. The language was drawn once for the line, so Russian and English words
    // don't mix within it, while the extras go with both.
    const int words = 3 + static_cast<int>(next(8));
    for (int w = 0; w < words; ++w) {
      std::string word = next(12) == 0 ? pick(kExtras) : russian ? pick(kRussian) : pick(kEnglish);
      if (w == 0 && static_cast<unsigned char>(word[0]) < 0x80 && word[0] >= 'a' && word[0] <= 'z') {
        // This also catches an extra that starts with a letter: "x=120 z=-45" becomes "X=120
        // z=-45".
        word[0] = static_cast<char>(word[0] - 'a' + 'A');
      } else if (w == 0 && word.size() >= 2 && static_cast<unsigned char>(word[0]) == 0xd0 &&
                 static_cast<unsigned char>(word[1]) >= 0xb0 && static_cast<unsigned char>(word[1]) <= 0xbf) {
        // Within D0 the capital lies 0x20 lower: D0 B0 becomes D0 90. Letters from р on start with
        // D1 and their capitals with D0, so two bytes would have to change; words starting with
        // them stay in lower case.
        word[1] = static_cast<char>(word[1] - 0x20);  // а..п to А..П
      }
      line += (w ? (next(8) == 0 ? ", " : " ") : "") + word;
    }
    out.push_back(line + pick(kEndings));
  }
  return out;
}

const std::vector<Scene>& scenes() {
  // Built on the first call and kept, so the returned reference stays valid for the rest of the
  // run.
  static const std::vector<Scene> kScenes = {
      {"day sky",
       [](int x, int y, std::uint32_t seed) {
         // Row limits in the scenes are absolute screen pixels, so the height asked for decides
         // what is seen: a picture of 820 rows has no ground here.
         if (y > 820) return blockTexture(x, y, seed, {95, 160, 60}, 12, 10);
         const bool cloud = (hash(x / 48, y / 32, seed) % 7 == 0) && y < 500;
         if (cloud) return Rgb{245, 245, 250};
         return Rgb{120 + y / 20, 165 + y / 16, 250};
       }},
      {"snow",
       [](int x, int y, std::uint32_t seed) {
         if (y < 300 && x > 900) return Rgb{150, 195, 250};
         Rgb c = blockTexture(x, y, seed, {236, 240, 246}, 6, 5);
         if (hash(x / 16, y / 16, seed + 7) % 11 == 0) c = {200, 212, 228};  // shaded blocks
         return c;
       }},
      {"desert",
       [](int x, int y, std::uint32_t seed) {
         if (y < 200) return Rgb{140, 185, 245};
         Rgb c = blockTexture(x, y, seed, {219, 207, 160}, 8, 9);
         // The patch is chosen per 16-pixel square, the same grid as the blocks, so its edges fall
         // on block edges.
         if (hash(x / 16, y / 16, seed + 3) % 9 == 0) c = blockTexture(x, y, seed, {200, 180, 120}, 6, 6);
         return c;
       }},
      {"stone",
       [](int x, int y, std::uint32_t seed) {
         Rgb c = blockTexture(x, y, seed, {125, 125, 125}, 14, 16);
         const std::uint32_t h = hash(x / 2, y / 2, seed + 5);
         if (h % 41 == 0) c = {60, 60, 60};                                             // dark specks
         // Coal needs both a chosen block, about one in 13, and a chosen grain in it, about one in
         // five. Coming last, it wins over a speck.
         if (hash(x / 16, y / 16, seed + 9) % 13 == 0 && h % 5 == 0) c = {40, 38, 36};  // coal
         return c;
       }},
      {"night",
       [](int x, int y, std::uint32_t seed) {
         if (y > 800) return blockTexture(x, y, seed, {20, 30, 22}, 6, 5);
         const std::uint32_t h = hash(x, y, seed);
         if (h % 1500 == 0) return Rgb{240, 240, 255};  // stars
         return Rgb{10 + y / 80, 14 + y / 70, 35 + y / 40};
       }},
      {"cave",
       [](int x, int y, std::uint32_t seed) {
         // Dark stone lit by torches: the light falls off with the distance to the nearest one.
         double light = 0.15;
         for (int k = 0; k < 4; ++k) {
           // The torches are worked out again for every pixel and come out the same, as they
           // depend on k and the seed only.
           const int tx = 200 + static_cast<int>(hash(k, 1, seed) % 1500),
                     ty = 150 + static_cast<int>(hash(k, 2, seed) % 800);
           const double d = std::hypot(x - tx, y - ty);
           if (d < 10) return Rgb{255, 220, 120};  // the flame
           // The nearest torch wins through the maximum. Light is 0.5 at 210 pixels and reaches
           // the floor of 0.15 at 357.
           light = std::max(light, 1.0 - d / 420.0);
         }
         return scaled(blockTexture(x, y, seed, {120, 112, 104}, 14, 14), light);
       }},
      {"forest",
       [](int x, int y, std::uint32_t seed) {
         // The hash gets 0 for y, so a trunk is the same choice all the way down its 64-pixel
         // column.
         if (hash(x / 64, 0, seed) % 5 == 0 && y > 300) return blockTexture(x, y, seed, {100, 76, 46}, 8, 10);
         const std::uint32_t h = hash(x / 4, y / 4, seed + 2);
         if (h % 6 == 0) return Rgb{26, 50, 20};  // gaps between the leaves
         return blockTexture(x, y, seed, {60, 125, 40}, 18, 22);
       }},
      {"ocean",
       [](int x, int y, std::uint32_t seed) {
         if (y < 380) return Rgb{130 + y / 12, 175 + y / 16, 250};
         // The wave stays within -1 and 1, so red runs from 6 to 66 and green from 40 to 120
         // before the jitter.
         const double wave = std::sin(x / 37.0 + y / 11.0 + seed) * std::sin(y / 23.0);
         return jitter(Rgb{36 + static_cast<int>(30 * wave), 80 + static_cast<int>(40 * wave), 190}, 6,
                       hash(x / 2, y / 2, seed));
       }},
  };
  return kScenes;
}

Image makeScene(const Scene& scene, std::uint32_t seed, int width, int height) {
  Image im;
  im.width = width;
  im.height = height;
  im.channels = 3;
  im.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = im.row(y);
    for (int x = 0; x < width; ++x) {
      // A scene must keep its channels within 0 to 255; the casts keep only the low byte, and 256
      // would turn into 0.
      const Rgb c = scene.colour(x, y, seed);
      row[x * 3] = static_cast<std::uint8_t>(c.r);
      row[x * 3 + 1] = static_cast<std::uint8_t>(c.g);
      row[x * 3 + 2] = static_cast<std::uint8_t>(c.b);
    }
  }
  return im;
}

Rgb chatColour(char code) {
  // The program's own palette, by the chat's colour codes.
  static const std::pair<char, Rgb> kPalette[] = {
      {'0', {0, 0, 0}},     {'1', {0, 0, 190}},    {'2', {0, 190, 0}},    {'3', {0, 190, 190}},
      {'4', {190, 0, 0}},   {'5', {190, 0, 190}},  {'6', {217, 163, 52}}, {'7', {190, 190, 190}},
      {'8', {63, 63, 63}},  {'9', {63, 63, 254}},  {'a', {63, 254, 63}},  {'b', {63, 254, 254}},
      {'c', {254, 63, 63}}, {'d', {254, 63, 254}}, {'e', {254, 254, 63}}, {'f', {255, 255, 255}},
  };
  for (const auto& [c, rgb] : kPalette)
    if (c == code) return rgb;
  // Any other code, a capital letter included, is shown in white.
  return {255, 255, 255};
}

Message chatMessage(const std::string& line, Rgb name, Rgb text) {
  const auto colon = line.find(':');
  if (colon == std::string::npos) return {{line, text}};
  // "[Mod] Vex: brb" becomes "[Mod] Vex:" and " brb": the rank takes the name's colour and the
  // space stays with the text, so the runs joined give the line back. A line ending in its first
  // colon gets no empty second run.
  Message m{{line.substr(0, colon + 1), name}};
  if (colon + 1 < line.size()) m.push_back({line.substr(colon + 1), text});
  return m;
}

GameShot drawGameShot(const Image& scene, const std::vector<Message>& messages,
                      const GameShotOptions& options, const Face& face) {
  GameShot shot;
  shot.image = scene;
  GuiCanvas gui(shot.image, options.scale, options.phaseX, options.phaseY);
  const int h = gui.height();
  shot.inkWidth = gui.width();
  shot.inkHeight = h;
  // Same size as the canvas, because drawShadowed finds a mask byte by the canvas width.
  shot.ink.assign(static_cast<std::size_t>(shot.inkWidth) * shot.inkHeight, 0);
  const std::uint32_t seed =
      static_cast<std::uint32_t>(messages.size() * 131 + options.scale * 7 + options.phaseX);

  if (options.crosshair) {
    const int cx = gui.width() / 2, cy = h / 2;
    for (int d = -4; d <= 4; ++d) {
      gui.invert(cx + d, cy);
      // The centre was already inverted by the horizontal stroke; a second time would restore it.
      if (d != 0) gui.invert(cx, cy + d);
    }
  }
  if (options.hud) drawHud(gui, face, seed);

  // The newest messages that fit between the HUD and the top of the screen.
  std::vector<std::vector<Message>> wrapped;
  int lines = 0;
  // At h = 540 this is 492 / 15, so 32 lines, whose box runs from 20 to 500.
  const int maxLines = (h - kChatBottom - kChatTopMargin) / kLinePitch;
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    auto w = wrap(face, *it);
    // Messages are shown whole or not at all. The first one that doesn't fit ends the search, even
    // if an older one is shorter, so those shown are an unbroken newest part of the list.
    if (lines + static_cast<int>(w.size()) > maxLines) break;
    lines += static_cast<int>(w.size());
    wrapped.insert(wrapped.begin(), std::move(w));
  }
  shot.messagesShown = static_cast<int>(wrapped.size());
  // With 10 messages and 7 shown this starts at index 3. The text is taken from the messages, not
  // the wrapped lines, so the expected text has no breaks from wrapping.
  for (std::size_t m = messages.size() - wrapped.size(); m < messages.size(); ++m) {
    std::string text;
    for (const auto& run : messages[m]) text += run.text;
    shot.expected += "\n" + text + " ";
  }

  const int bottom = h - kChatBottom, top = bottom - lines * kLinePitch;
  if (options.opacity > 0 && lines > 0) gui.dim(0, top, kChatLeft + kChatWidth + 2, bottom, options.opacity);
  int lineTop = top;
  std::vector<PlacedGlyph> glyphs;
  for (const auto& message : wrapped)
    for (const auto& line : message) {
      auto placed = layoutRuns(face, line, kChatLeft, lineTop + kBaseline);
      glyphs.insert(glyphs.end(), placed.begin(), placed.end());
      lineTop += kLinePitch;
    }
  // All lines go in one call, so no line's shadow can fall on the letters of another.
  drawShadowed(gui, glyphs, &shot.ink);

  if (!options.input.empty()) {
    // Drawn after the HUD because the bar overlaps the lower part of the hotbar and has to darken
    // it.
    gui.dim(2, h - 16, gui.width() - 2, h - 2, 0.5);
    drawShadowed(gui, layoutRuns(face, {{options.input + "_", {255, 255, 255}}}, 4, h - 5), nullptr);
  }
  return shot;
}

// Works in screen pixels, without the font pixel grid, and finishes each character before the
// next, unlike the two passes of drawShadowed.
void drawOutlinedText(Image& image, const Face& face, int x, int y, const std::string& text, Rgb colour) {
  for (char32_t cp : decodeUtf8(text)) {
    const Glyph& g = face.glyph(cp);
    drawCharacter(image, g, face.ascender(), x, y, colour);
    x += g.advance;
  }
}

}  // namespace qs::shots
