// The game's own chat: letters over a drop shadow, every font pixel scale x scale screen pixels
// (see prepare.h). Found by the shadow, in the screenshot reduced to one pixel per font pixel.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "recognition/prepare.h"

namespace qs::recognition {

namespace {

// Telling the styles apart, on the screenshot itself.
constexpr int kMinScale = 2, kMaxScale = 5;
constexpr int kMaxOffset = kMaxScale + 1;  // the peak must stand above its neighbours on both sides
constexpr int kMinLuma = 100;              // letters bright enough to tell their shadow
// JPEG keeps brightness far better than colour: a shadow is its letter's quarter within a few
// steps of luma, while single channels stray by tens.
constexpr int kLumaMatch = 4;
constexpr int kColourMatch = 32;
constexpr int kMinSeedPixels = 60;      // font pixels with a shadow, at the peak
constexpr int kExactPeakPercent = 130;  // the peak against the next offsets,
constexpr int kExactFarPercent = 180;   // and against the others
constexpr int kExactShare = 70;         // percent of the letters' loose matches exact: lossless
constexpr int kLoosePeakPercent = 106;

// Letters in the reduced image: strict for lossless shots, loose for JPEG.
struct Tolerance {
  int shadowLuma;       // the pixel down-right against a quarter of the letter, in luma,
  int shadowLumaShare;  // plus the letter's luma divided by this (0: nothing more),
  int shadowBlur;       // and upwards (luma above 64) / this more (0: nothing more);
  int shadowColour;     // per channel
  bool lossy;           // JPEG's clamping and blur are allowed for (isShadowOf, sameColour)
  int colourLuma;       // a pixel up-left against the letter, in luma
  int colour;           // and per channel, or in chroma
  int minInk;           // the brightest channel of a letter
  int minLuma;          // and its luma: dark noise passes a loose test by chance
};
constexpr Tolerance kExact{2, 0, 0, 2, false, 2, 2, 32, 0};
// A one-pixel shadow between a letter and a brighter box comes out of JPEG brighter than it
// was drawn; the brighter the letter, the more.
constexpr Tolerance kLossy{3, 32, 6, 64, true, 6, 20, 40, 32};
constexpr int kClampSlack = 4;     // see isShadowOf
constexpr int kSaturatedBlur = 8;  // see isShadowOf
constexpr int kGreyChroma = 24;    // a letter with less chroma than this is grey for sameColour
constexpr int kHueShare = 30;      // percent of its chroma a blurred letter pixel keeps at least
constexpr int kMaxWalk = 6;        // a letter's longest diagonal stroke

// The chat's layout, in font pixels.
constexpr int kMaxGlyphHeight = 18;
constexpr int kMaxLineWidth = 340;   // the chat's width and a little
constexpr int kMinLetterHeight = 4;  // pieces that define a text line
constexpr int kLetterGap = 20;       // within one text line (a space, a comma, a missed edge)
constexpr int kMidSlack = 4;         // letters' middles on one line: caps, small and descenders
constexpr int kLineGap = 8;          // between two lines of one stack
constexpr int kLeftEdgeShare = 8;    // the chat starts within an eighth of the width from the left
constexpr int kLeftSlack = 4;        // lines of a stack start within this of each other,
constexpr int kLateStart = 40;       // or this when their first letters were missed
constexpr int kLateMinWidth = 24;    // and they are this long at least
constexpr int kBandSlack = 3;        // dots and accents just above or below a line

// Noise: pieces this small (dots, commas, small letters, and seeds in scenery) are kept only
// this close to a kept piece of their colour.
constexpr int kSmallPiece = 8;
constexpr int kSmallReach = 4;
constexpr int kPieceColour = 8;  // mean colours, lossless: per channel
constexpr int kPieceLossyLuma = 24, kPieceLossyChroma = 40;

constexpr int kMargin = 16;      // white around the prepared text, in output pixels
constexpr int kOutputScale = 2;  // the engine's model was trained at this size

int luma(int r, int g, int b) { return (r * 77 + g * 150 + b * 29) >> 8; }

struct Px {
  int r, g, b, y;
};

Px makePx(int r, int g, int b) { return {r, g, b, luma(r, g, b)}; }
int maxDiff(const Px& a, const Px& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}
Px quarter(const Px& p) { return makePx(p.r >> 2, p.g >> 2, p.b >> 2); }
int brightest(const Px& p) { return std::max({p.r, p.g, p.b}); }
int cb(const Px& p) { return (-43 * p.r - 85 * p.g + 128 * p.b) >> 8; }
int cr(const Px& p) { return (128 * p.r - 107 * p.g - 21 * p.b) >> 8; }

// Whether `shadow` is the quarter of `letter`. JPEG's colour error pushes a channel that should
// be near 0 above 0 more often than below (it is clamped there), which brightens the shadow of
// a saturated colour (00be00, be00be) by several steps of luma: such a channel, one far below
// the letter's brightest, counts at most a little above what is expected of it.
bool isShadowOf(const Px& shadow, const Px& letter, const Tolerance& t) {
  const Px want = quarter(letter);
  const int top = brightest(letter);
  auto capped = [&](int got, int channel, int expected) {
    return t.lossy && channel * 4 < top ? std::min(got, expected + kClampSlack) : got;
  };
  const Px seen = makePx(capped(shadow.r, letter.r, want.r), capped(shadow.g, letter.g, want.g),
                         capped(shadow.b, letter.b, want.b));
  const int below = t.shadowLuma + (t.shadowLumaShare ? letter.y / t.shadowLumaShare : 0);
  int above = below + (t.shadowBlur ? std::max(0, letter.y - 64) / t.shadowBlur : 0);
  // The letter's colour, spread into its shadow, cannot be taken out again where a channel of
  // the shadow was clamped at 0: such a shadow stays brighter still.
  if (t.lossy && std::min({letter.r, letter.g, letter.b}) * 4 < top) above += letter.y / kSaturatedBlur;
  return seen.y - want.y >= -below && seen.y - want.y <= above && maxDiff(shadow, want) <= t.shadowColour;
}

// Whether `px` is of the letter's colour. JPEG blurs a thin letter's colour into what is
// around it: a saturated letter may lose much of its colour, but keeps its hue.
bool sameColour(const Px& px, const Px& letter, const Tolerance& t) {
  if (std::abs(px.y - letter.y) > t.colourLuma) return false;
  if (!t.lossy) return maxDiff(px, letter) <= t.colour;
  const int lb = cb(letter), lr = cr(letter), pb = cb(px), pr = cr(px);
  const int strength = lb * lb + lr * lr;
  const int dist = (pb - lb) * (pb - lb) + (pr - lr) * (pr - lr);
  if (strength < kGreyChroma * kGreyChroma) return dist <= t.colour * t.colour;
  // Along the letter's hue at least a part of its strength, and not far off it.
  return (pb * lb + pr * lr) * 100 >= strength * kHueShare && dist <= strength;
}

// Whether two neighbouring pixels, or two pieces by their mean colours, are of one letter's
// colour.
bool similarColour(const Px& a, const Px& b, const Tolerance& t) {
  if (!t.lossy) return maxDiff(a, b) <= kPieceColour;
  const int db = cb(a) - cb(b), dr = cr(a) - cr(b);
  return std::abs(a.y - b.y) <= kPieceLossyLuma && db * db + dr * dr <= kPieceLossyChroma * kPieceLossyChroma;
}

// The screenshot with its luma, and whether a pixel's neighbour at (k, k) is its quarter.
class Shot {
 public:
  explicit Shot(const Image& im) : im_(im), luma_(static_cast<std::size_t>(im.width) * im.height) {
    for (int y = 0; y < im.height; ++y) {
      const std::uint8_t* p = im.row(y);
      std::uint8_t* out = luma_.data() + static_cast<std::size_t>(y) * im.width;
      for (int x = 0; x < im.width; ++x, p += im.channels)
        out[x] = static_cast<std::uint8_t>(luma(p[0], p[1], p[2]));
    }
  }
  int width() const { return im_.width; }
  int height() const { return im_.height; }
  int lumaAt(int x, int y) const { return luma_[static_cast<std::size_t>(y) * im_.width + x]; }
  const std::uint8_t* lumaRow(int y) const { return luma_.data() + static_cast<std::size_t>(y) * im_.width; }

  enum Match { kNone, kLoose, kExact };
  Match shadowAt(int x, int y, int k) const {
    if (std::abs(lumaAt(x + k, y + k) - (lumaAt(x, y) >> 2)) > kLumaMatch) return kNone;
    const std::uint8_t* p = im_.row(y) + x * im_.channels;
    const std::uint8_t* n = im_.row(y + k) + (x + k) * im_.channels;
    const int d =
        std::max({std::abs(n[0] - (p[0] >> 2)), std::abs(n[1] - (p[1] >> 2)), std::abs(n[2] - (p[2] >> 2))});
    return d == 0 ? kExact : d <= kColourMatch ? kLoose : kNone;
  }

 private:
  const Image& im_;
  std::vector<std::uint8_t> luma_;
};

// Where the font pixel grid starts: letters' edges fall on it, seen as where a run of pixels
// with their shadow at (s, s) starts and just after it ends. JPEG's blur may shorten a run by a
// pixel at either end, one vote each way off the grid, while the runs it leaves whole vote on it.
void gridPhase(const Shot& shot, ChatStyle& style) {
  const int s = style.scale, w = shot.width(), h = shot.height();
  std::vector<long> histX(s, 0), histY(s, 0);
  const Shot::Match enough = style.lossy ? Shot::kLoose : Shot::kExact;
  std::vector<std::uint8_t> above(w, 0), here(w, 0);
  for (int y = 0; y + s < h; ++y) {
    std::uint8_t left = 0;
    for (int x = 0; x + s < w; ++x) {
      here[x] = shot.lumaAt(x, y) >= kMinLuma && shot.shadowAt(x, y, s) >= enough;
      if (here[x] != left) ++histX[x % s];
      if (here[x] != above[x]) ++histY[y % s];
      left = here[x];
    }
    std::swap(above, here);
  }
  style.phaseX = static_cast<int>(std::max_element(histX.begin(), histX.end()) - histX.begin());
  style.phaseY = static_cast<int>(std::max_element(histY.begin(), histY.end()) - histY.begin());
}

// The screenshot reduced to one pixel per font pixel: block means from the grid's phase on.
struct Reduced {
  int width = 0, height = 0;
  std::vector<Px> px;
  const Px& operator()(int u, int v) const { return px[static_cast<std::size_t>(v) * width + u]; }
};

Reduced reduce(const Image& shot, const ChatStyle& style) {
  const int s = style.scale, area = s * s, ch = shot.channels;
  Reduced r;
  r.width = std::max(0, (shot.width - style.phaseX) / s);
  r.height = std::max(0, (shot.height - style.phaseY) / s);
  r.px.resize(static_cast<std::size_t>(r.width) * r.height);
  std::vector<int> sums(static_cast<std::size_t>(r.width) * 3);
  for (int v = 0; v < r.height; ++v) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int dy = 0; dy < s; ++dy) {
      const std::uint8_t* p = shot.row(style.phaseY + v * s + dy) + style.phaseX * ch;
      for (int u = 0; u < r.width; ++u)
        for (int dx = 0; dx < s; ++dx, p += ch) {
          sums[u * 3] += p[0];
          sums[u * 3 + 1] += p[1];
          sums[u * 3 + 2] += p[2];
        }
    }
    for (int u = 0; u < r.width; ++u)
      r.px[static_cast<std::size_t>(v) * r.width + u] =
          makePx((sums[u * 3] + area / 2) / area, (sums[u * 3 + 1] + area / 2) / area,
                 (sums[u * 3 + 2] + area / 2) / area);
  }
  return r;
}

struct Box {
  int x0, y0, x1, y1;  // inclusive
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
  bool empty() const { return x1 < x0; }
  void add(int x, int y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  void add(const Box& b) { add(b.x0, b.y0), add(b.x1, b.y1); }
};
constexpr Box kEmpty{1 << 30, 1 << 30, -1, -1};

// Letters. A letter's pixel has either its shadow down-right or another pixel of the letter,
// so walking down-right from any of its pixels leaves the letter onto the shadow. Seeds are the
// pixels with their shadow down-right (and not themselves a shadow); from each, the pixels
// up-left of its colour are the rest of the walk.
constexpr std::uint8_t kWalked = 1, kSeed = 2;

std::vector<std::uint8_t> findInk(const Reduced& r, const Tolerance& t) {
  const int w = r.width, h = r.height;
  std::vector<std::uint8_t> ink(static_cast<std::size_t>(w) * h, 0);
  for (int v = 0; v + 1 < h; ++v)
    for (int u = 0; u + 1 < w; ++u) {
      const Px& p = r(u, v);
      if (brightest(p) < t.minInk || p.y < t.minLuma || !isShadowOf(r(u + 1, v + 1), p, t)) continue;
      // A shadow over a dark box has its own quarter down-right too.
      if (u > 0 && v > 0 && isShadowOf(p, r(u - 1, v - 1), t)) continue;
      ink[static_cast<std::size_t>(v) * w + u] = kSeed;
      for (int k = 1; k <= kMaxWalk && u >= k && v >= k && sameColour(r(u - k, v - k), p, t); ++k) {
        std::uint8_t& walked = ink[static_cast<std::size_t>(v - k) * w + u - k];
        walked = std::max(walked, kWalked);
      }
    }
  return ink;
}

struct Piece {
  Box box = kEmpty;
  int pixels = 0;
};

// 8-connected pieces of the pixels where `in` holds, and each pixel's piece (-1 for none);
// with `colours`, neighbours join only when they are of one colour.
std::vector<Piece> pieces(const std::vector<std::uint8_t>& in, int w, int h, std::vector<int>& label,
                          const Reduced* colours = nullptr, const Tolerance* t = nullptr) {
  std::vector<Piece> out;
  label.assign(in.size(), -1);
  std::vector<int> stack;
  for (int start = 0; start < w * h; ++start) {
    if (!in[start] || label[start] >= 0) continue;
    const int id = static_cast<int>(out.size());
    Piece piece;
    label[start] = id;
    stack.push_back(start);
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      const int u = i % w, v = i / w;
      piece.box.add(u, v);
      ++piece.pixels;
      for (int dv = -1; dv <= 1; ++dv)
        for (int du = -1; du <= 1; ++du) {
          const int nu = u + du, nv = v + dv;
          if (nu < 0 || nv < 0 || nu >= w || nv >= h) continue;
          const int n = nv * w + nu;
          if (in[n] && label[n] < 0 && (!colours || similarColour(colours->px[n], colours->px[i], *t))) {
            label[n] = id;
            stack.push_back(n);
          }
        }
    }
    out.push_back(piece);
  }
  return out;
}

int find(std::vector<int>& parent, int i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

// Text lines: letter-sized pieces side by side, their middles at one height (a bit of scenery
// stuck to a letter moves its middle less than its top or bottom), joined left to right.
std::vector<Piece> textLines(const std::vector<Piece>& all) {
  std::vector<int> letters;
  for (int i = 0; i < static_cast<int>(all.size()); ++i) {
    const Box& b = all[i].box;
    if (b.height() >= kMinLetterHeight && b.height() <= kMaxGlyphHeight && b.width() <= kMaxLineWidth)
      letters.push_back(i);
  }
  std::sort(letters.begin(), letters.end(), [&](int a, int b) { return all[a].box.x0 < all[b].box.x0; });
  std::vector<int> parent(letters.size());
  std::iota(parent.begin(), parent.end(), 0);
  // A sweep from the left, with the letters whose right ends are still within reach.
  std::vector<int> open;
  for (int k = 0; k < static_cast<int>(letters.size()); ++k) {
    const Box& b = all[letters[k]].box;
    std::erase_if(open, [&](int j) { return all[letters[j]].box.x1 + kLetterGap < b.x0; });
    for (int j : open) {
      const Box& a = all[letters[j]].box;
      if (std::abs((a.y0 + a.y1) - (b.y0 + b.y1)) <= 2 * kMidSlack) parent[find(parent, k)] = find(parent, j);
    }
    open.push_back(k);
  }
  std::vector<Piece> lines;
  std::vector<int> lineOf(letters.size(), -1);
  for (int k = 0; k < static_cast<int>(letters.size()); ++k) {
    const int root = find(parent, k);
    if (lineOf[root] < 0) {
      lineOf[root] = static_cast<int>(lines.size());
      lines.emplace_back();
    }
    Piece& line = lines[lineOf[root]];
    line.box.add(all[letters[k]].box);
    line.pixels += all[letters[k]].pixels;
  }
  std::erase_if(lines, [](const Piece& l) {
    return l.box.height() > kMaxGlyphHeight + kBandSlack || l.box.width() > kMaxLineWidth;
  });
  return lines;
}

// The chat: the stack of text lines with the most ink whose lines start at one left edge,
// one below the other, at the screenshot's left edge. A line whose first letters the
// ink missed starts a little further right, and a line missed altogether leaves a gap of one
// line. Returns the area the stack covers; empty when there is none.
Box chatArea(std::vector<Piece> lines, int width) {
  std::sort(lines.begin(), lines.end(), [](const Piece& a, const Piece& b) { return a.box.x0 < b.box.x0; });
  Box best = kEmpty;
  long bestInk = 0;
  for (std::size_t first = 0; first < lines.size(); ++first) {
    const int left = lines[first].box.x0;
    if (left > width / kLeftEdgeShare) break;
    std::vector<const Piece*> column;
    std::vector<int> heights;
    for (std::size_t k = first; k < lines.size() && lines[k].box.x0 <= left + kLateStart; ++k) {
      const Box& b = lines[k].box;
      if (b.x0 <= left + kLeftSlack) {
        heights.push_back(b.height());
      } else if (b.width() < kLateMinWidth) {
        continue;
      }
      column.push_back(&lines[k]);
    }
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const int maxGap = heights[heights.size() / 2] + kLineGap;
    std::sort(column.begin(), column.end(),
              [](const Piece* a, const Piece* b) { return a->box.y0 < b->box.y0; });
    Box stack = kEmpty;
    long ink = 0;
    auto close = [&] {
      if (ink > bestInk) {
        bestInk = ink;
        best = {left, stack.y0, left, stack.y1};
      }
      stack = kEmpty;
      ink = 0;
    };
    for (const Piece* p : column) {
      if (!stack.empty() && p->box.y0 - stack.y1 > maxGap) close();
      stack.add(p->box);
      // Only the lines at the edge count: late starters just bridge.
      if (p->box.x0 <= left + kLeftSlack) ink += p->pixels;
    }
    close();
  }
  if (best.empty()) return best;
  return {best.x0 - kLeftSlack, best.y0 - kBandSlack, best.x0 + kMaxLineWidth, best.y1 + kBandSlack};
}

// The rows of the text lines within the area: every one is chat, also one whose first letters
// the ink missed; a short one away from the edge is more likely the HUD beside the chat, and
// rows below or above the stack are (a line may have been joined to HUD beside it).
std::vector<std::uint8_t> chatRows(const std::vector<Piece>& lines, const Box& area, int height) {
  std::vector<std::uint8_t> onLine(height, 0);
  for (const Piece& l : lines) {
    const int mid = (l.box.y0 + l.box.y1) / 2;
    if (mid < area.y0 + kBandSlack || mid > area.y1 - kBandSlack || l.box.x0 > area.x1 || l.box.x1 < area.x0)
      continue;
    if (l.box.x0 > area.x0 + 2 * kLeftSlack && l.box.width() < kLateMinWidth) continue;
    const int top = std::max({0, area.y0, l.box.y0 - kBandSlack});
    const int bottom = std::min({height - 1, area.y1, l.box.y1 + kBandSlack});
    for (int v = top; v <= bottom; ++v) onLine[v] = 1;
  }
  return onLine;
}

enum Keep : std::uint8_t { kDrop, kWhole, kOnRows };

// A piece on the chat's rows is kept; one reaching above them is kept on those rows if most of
// it lies there (a letter with a walk run into scenery), else it is scenery next to the chat
// (the HUD). A seed in scenery leaves a lone up-left diagonal; small pieces are kept only right
// beside a kept piece of their colour (a dot, a comma, "...", a small letter).
std::vector<Keep> keptPieces(const std::vector<Piece>& all, const std::vector<int>& label,
                             const std::vector<std::uint8_t>& onLine, const Box& area, const Reduced& r,
                             const Tolerance& t) {
  const int w = r.width, h = r.height;
  std::vector<int> onRows(all.size(), 0);
  std::vector<std::array<long, 3>> sums(all.size(), {0, 0, 0});
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] < 0) continue;
    onRows[label[i]] += onLine[i / w];
    const Px& p = r.px[i];
    sums[label[i]][0] += p.r, sums[label[i]][1] += p.g, sums[label[i]][2] += p.b;
  }
  auto colourOf = [&](int id) {
    const long n = all[id].pixels;
    return makePx(static_cast<int>(sums[id][0] / n), static_cast<int>(sums[id][1] / n),
                  static_cast<int>(sums[id][2] / n));
  };
  auto isStreak = [&](int id) {
    const Box& b = all[id].box;
    if (b.height() < 2 || b.width() != b.height() || all[id].pixels != b.height()) return false;
    for (int k = 0; k < b.height(); ++k)
      if (label[static_cast<std::size_t>(b.y0 + k) * w + b.x0 + k] != id) return false;
    return true;
  };
  std::vector<int> nearKept(label.size(), -1);  // the kept piece a small piece there leans on
  auto markNear = [&](int id) {
    const Box& b = all[id].box;
    for (int v = std::max(0, b.y0 - kSmallReach); v <= std::min(h - 1, b.y1 + kSmallReach); ++v)
      for (int u = std::max(0, b.x0 - kSmallReach); u <= std::min(w - 1, b.x1 + kSmallReach); ++u)
        nearKept[static_cast<std::size_t>(v) * w + u] = id;
  };

  std::vector<Keep> keep(all.size(), kDrop);
  std::vector<int> small;
  for (int id = 0; id < static_cast<int>(all.size()); ++id) {
    const Box& b = all[id].box;
    // A walk runs up and left: a letter may reach above the chat's rows, not below them.
    if (!onLine[(b.y0 + b.y1) / 2] || !onLine[b.y1] || b.x1 < area.x0 || b.x0 > area.x1 ||
        onRows[id] * 2 <= all[id].pixels || isStreak(id))
      continue;
    const Keep k = onRows[id] == all[id].pixels ? kWhole : kOnRows;
    if (all[id].pixels <= kSmallPiece) {
      small.push_back(id);
    } else {
      keep[id] = k;
      markNear(id);
    }
  }
  // Left to right, then once more right to left, so that a small letter may lean on one after it.
  std::sort(small.begin(), small.end(), [&](int a, int b) { return all[a].box.x0 < all[b].box.x0; });
  for (int pass = 0; pass < 2; ++pass) {
    for (int id : small) {
      const Box& b = all[id].box;
      const Px colour = colourOf(id);
      for (int v = b.y0; v <= b.y1 && keep[id] == kDrop; ++v)
        for (int u = b.x0; u <= b.x1 && keep[id] == kDrop; ++u) {
          const int owner = nearKept[static_cast<std::size_t>(v) * w + u];
          if (owner >= 0 && owner != id && similarColour(colour, colourOf(owner), t))
            keep[id] = onRows[id] == all[id].pixels ? kWhole : kOnRows;
        }
      if (keep[id] != kDrop) markNear(id);
    }
    std::reverse(small.begin(), small.end());
  }
  return keep;
}

}  // namespace

ChatStyle detectShadowedChat(const Image& shot) {
  ChatStyle style;
  if (shot.width <= kMaxOffset || shot.height <= kMaxOffset) return style;
  const Shot in(shot);
  std::array<long, kMaxOffset + 1> exact{}, loose{};
  // Offset by offset and row by row: the luma test alone, on plain rows, is quick to run and
  // rules out nearly every pixel.
  const int w = in.width();
  for (int k = 1; k <= kMaxOffset; ++k)
    for (int y = 0; y + kMaxOffset < in.height(); ++y) {
      const std::uint8_t* l = in.lumaRow(y);
      const std::uint8_t* n = in.lumaRow(y + k) + k;
      for (int x = 0; x + kMaxOffset < w; ++x) {
        if (l[x] < kMinLuma || std::abs(n[x] - (l[x] >> 2)) > kLumaMatch) continue;
        const Shot::Match m = in.shadowAt(x, y, k);
        exact[k] += m == Shot::kExact;
        loose[k] += m != Shot::kNone;
      }
    }
  // A clear peak at one offset: that offset is the scale. Exact matches stand out further
  // from all but the next offsets (a letter's pixel block against its shadow's, shifted by one
  // less or one more, still overlaps); JPEG leaves a few by chance at every offset alike.
  auto peakOf = [](const std::array<long, kMaxOffset + 1>& count, int nextPercent, int farPercent) {
    int peak = kMinScale;
    for (int k = kMinScale; k <= kMaxScale; ++k)
      if (count[k] > count[peak]) peak = k;
    for (int k = 1; k <= kMaxOffset; ++k) {
      const int percent = std::abs(k - peak) == 1 ? nextPercent : farPercent;
      if (k != peak && count[peak] * 100 < count[k] * percent) return 0;
    }
    return count[peak] >= static_cast<long>(kMinSeedPixels) * peak * peak ? peak : 0;
  };
  // Where a loose peak stands elsewhere than the exact one, the exact one is chance (a JPEG).
  const int exactPeak = peakOf(exact, kExactPeakPercent, kExactFarPercent);
  const int loosePeak = peakOf(loose, kLoosePeakPercent, kLoosePeakPercent);
  style.scale = exactPeak && (!loosePeak || loosePeak == exactPeak) ? exactPeak : loosePeak;
  if (style.scale == 0) return style;
  // A lossless shot: its exact matches make the peak, and a good part of the loose matches
  // there beyond what the scene adds, as it does at the offsets away from the peak.
  std::vector<long> far;
  for (int k = 1; k <= kMaxOffset; ++k)
    if (std::abs(k - style.scale) > 1) far.push_back(loose[k]);
  std::nth_element(far.begin(), far.begin() + far.size() / 2, far.end());
  const long letters = loose[style.scale] - far[far.size() / 2];
  style.lossy = style.scale != exactPeak || exact[style.scale] * 100 < letters * kExactShare;
  gridPhase(in, style);
  return style;
}

ChatInk findShadowedChat(const Image& shot, const ChatStyle& style) {
  ChatInk out;
  if (style.scale <= 0) return out;
  const Tolerance& t = style.lossy ? kLossy : kExact;
  const Reduced r = reduce(shot, style);
  const std::vector<std::uint8_t> ink = findInk(r, t);

  // Lines are found from the seeds alone: a walk run into scenery of the letter's colour may
  // join a letter to the line above.
  std::vector<int> label;
  std::vector<std::uint8_t> seeds(ink.size());
  for (std::size_t i = 0; i < ink.size(); ++i) seeds[i] = ink[i] == kSeed;
  const std::vector<Piece> lines = textLines(pieces(seeds, r.width, r.height, label));
  const Box area = chatArea(lines, r.width);
  if (area.empty()) return out;

  // The letters, apart from any seed in scenery next to one: that is not of its colour.
  const std::vector<Piece> all = pieces(ink, r.width, r.height, label, &r, &t);
  const std::vector<std::uint8_t> onLine = chatRows(lines, area, r.height);
  const std::vector<Keep> keep = keptPieces(all, label, onLine, area, r, t);
  out.width = r.width;
  out.height = r.height;
  out.ink.assign(ink.size(), 0);
  for (int v = 0; v < r.height; ++v)
    for (int u = std::max(0, area.x0); u <= std::min(r.width - 1, area.x1); ++u) {
      const std::size_t i = static_cast<std::size_t>(v) * r.width + u;
      const int id = label[i];
      out.ink[i] = id >= 0 && (keep[id] == kWhole || (keep[id] == kOnRows && onLine[v]));
    }
  return out;
}

Image prepareShadowedChat(const Image& shot, const ChatStyle& style) {
  const ChatInk chat = findShadowedChat(shot, style);
  Box area = kEmpty;
  for (int v = 0; v < chat.height; ++v)
    for (int u = 0; u < chat.width; ++u)
      if (chat.ink[static_cast<std::size_t>(v) * chat.width + u]) area.add(u, v);
  Image out;
  if (area.empty()) return out;
  out.channels = 3;
  out.width = area.width() * kOutputScale + 2 * kMargin;
  out.height = area.height() * kOutputScale + 2 * kMargin;
  out.pixels.assign(static_cast<std::size_t>(out.width) * out.height * 3, 255);
  for (int v = area.y0; v <= area.y1; ++v)
    for (int u = area.x0; u <= area.x1; ++u) {
      if (!chat.ink[static_cast<std::size_t>(v) * chat.width + u]) continue;
      for (int dy = 0; dy < kOutputScale; ++dy) {
        std::uint8_t* p = out.row(kMargin + (v - area.y0) * kOutputScale + dy) +
                          (kMargin + (u - area.x0) * kOutputScale) * 3;
        std::fill(p, p + 3 * kOutputScale, 0);
      }
    }
  return out;
}

}  // namespace qs::recognition
