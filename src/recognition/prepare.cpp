#include "recognition/prepare.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qs::recognition {

namespace {

// Tuned on our renderer's chat (2-px strokes, 4-px bold, 3-px black outline) over game scenes.
constexpr int kOutlineMax = 50;    // max(R,G,B) below this is outline
constexpr int kTrueBlackMax = 24;  // ring pixels of a small component must be this dark
constexpr int kSeedRunMax = 4;     // a stroke is at most this wide between outline
constexpr int kMinSize = 3;
constexpr int kMaxHeight = 30;
constexpr int kMaxWidth = 400;
constexpr int kSmallSize = 12;  // dots, commas: need extra evidence
constexpr int kNearX = 16;
constexpr int kNearY = 8;
constexpr int kMinMeanBright = 60;
constexpr int kMargin = 16;
constexpr int kCell = 32;
constexpr int kHaloReach = 2;
constexpr int kHaloPercent = 40;
constexpr int kOutlineWidth = 3;   // the renderer's stroke
constexpr int kOutlineReach = 10;  // squared radius that covers the stroke's round ends
constexpr int kPocketOwnMax = 2;   // outline pixels a pocket of scene may seem to own

struct Box {
  int x0, y0, x1, y1;  // inclusive
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
  long area() const { return static_cast<long>(width()) * height(); }
  bool contains(const Box& o) const { return x0 <= o.x0 && y0 <= o.y0 && x1 >= o.x1 && y1 >= o.y1; }
};

struct Component {
  Box box;
  int size = 0;
  int seeds = 0;
  long brightSum = 0;
  bool kept = false;
};

// Components registered in the grid cells their (grown) boxes cover, for neighbour queries.
class Grid {
 public:
  Grid(int width, int height)
      : cols_((width + kCell - 1) / kCell),
        rows_((height + kCell - 1) / kCell),
        cells_(static_cast<std::size_t>(cols_) * rows_) {}

  void add(int id, const Box& b) {
    forEachCell(b, [&](std::size_t cell) { cells_[cell].push_back(id); });
  }
  template <class F>
  void visit(const Box& b, F&& f) const {
    forEachCell(b, [&](std::size_t cell) {
      for (int id : cells_[cell]) f(id);
    });
  }

 private:
  template <class F>
  void forEachCell(const Box& b, F&& f) const {
    const int cx0 = std::max(0, b.x0 / kCell), cx1 = std::min(cols_ - 1, b.x1 / kCell);
    const int cy0 = std::max(0, b.y0 / kCell), cy1 = std::min(rows_ - 1, b.y1 / kCell);
    for (int cy = cy0; cy <= cy1; ++cy)
      for (int cx = cx0; cx <= cx1; ++cx) f(static_cast<std::size_t>(cy) * cols_ + cx);
  }
  int cols_, rows_;
  std::vector<std::vector<int>> cells_;
};

int gap(int a0, int a1, int b0, int b1) { return std::max({0, b0 - a1, a0 - b1}); }

}  // namespace

Image prepareOutlinedChat(const Image& shot) {
  const int w = shot.width, h = shot.height, ch = shot.channels;
  const std::size_t n = static_cast<std::size_t>(w) * h;

  std::vector<std::uint8_t> bright(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = shot.pixels.data() + i * ch;
    bright[i] = std::max({p[0], p[1], p[2]});
  }
  std::vector<std::uint8_t> outline(n);
  // JPEG blur spreads a bright fill into its outline; relative to the brightest pixel nearby
  // that halo is still dark, while dim scenery keeps the plain threshold.
  std::vector<std::uint8_t> nearMax(n), rowMax(n);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = bright.data() + static_cast<std::size_t>(y) * w;
    std::uint8_t* out = rowMax.data() + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      std::uint8_t m = 0;
      for (int dx = std::max(0, x - kHaloReach); dx <= std::min(w - 1, x + kHaloReach); ++dx)
        m = std::max(m, in[dx]);
      out[x] = m;
    }
  }
  for (int y = 0; y < h; ++y) {
    std::uint8_t* out = nearMax.data() + static_cast<std::size_t>(y) * w;
    for (int dy = std::max(0, y - kHaloReach); dy <= std::min(h - 1, y + kHaloReach); ++dy) {
      const std::uint8_t* in = rowMax.data() + static_cast<std::size_t>(dy) * w;
      for (int x = 0; x < w; ++x) out[x] = std::max(out[x], in[x]);
    }
  }
  for (std::size_t i = 0; i < n; ++i)
    outline[i] = bright[i] < kOutlineMax || bright[i] * 100 < nearMax[i] * kHaloPercent;
  // A 1-px line between outline above and below (an underline touching the scene) is cut off.
  std::vector<std::uint8_t> cut = outline;
  for (int y = 1; y + 1 < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::size_t i = static_cast<std::size_t>(y) * w + x;
      if (!outline[i] && outline[i - w] && outline[i + w]) cut[i] = 1;
    }
  outline.swap(cut);

  // Seeds: pixels of short runs with at least two outline pixels beyond each end.
  std::vector<std::uint8_t> seed(n);
  auto markRuns = [&](int count, int length, auto index) {
    for (int line = 0; line < count; ++line) {
      for (int a = 0; a < length;) {
        if (outline[index(line, a)]) {
          ++a;
          continue;
        }
        int b = a;
        while (b + 1 < length && !outline[index(line, b + 1)]) ++b;
        if (b - a + 1 <= kSeedRunMax && a >= 2 && b + 2 < length && outline[index(line, a - 1)] &&
            outline[index(line, a - 2)] && outline[index(line, b + 1)] && outline[index(line, b + 2)]) {
          for (int k = a; k <= b; ++k) seed[index(line, k)] = 1;
        }
        a = b + 1;
      }
    }
  };
  markRuns(h, w, [w](int y, int x) { return static_cast<std::size_t>(y) * w + x; });
  markRuns(w, h, [w](int x, int y) { return static_cast<std::size_t>(y) * w + x; });

  // 8-connected components of non-outline pixels, found run by run (row runs joined with the
  // runs of the row above that touch them, diagonals included) with a union-find.
  struct Run {
    int y, x0, x1;
  };
  std::vector<Run> runs;
  std::vector<int> parent;
  auto find = [&](int r) {
    while (parent[r] != r) r = parent[r] = parent[parent[r]];
    return r;
  };
  std::size_t above = 0, aboveEnd = 0;  // the runs of the previous row
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* o = outline.data() + static_cast<std::size_t>(y) * w;
    const std::size_t rowStart = runs.size();
    for (int x = 0; x < w;) {
      if (o[x]) {
        ++x;
        continue;
      }
      int x1 = x;
      while (x1 + 1 < w && !o[x1 + 1]) ++x1;
      const int r = static_cast<int>(runs.size());
      runs.push_back({y, x, x1});
      parent.push_back(r);
      while (above < aboveEnd && runs[above].x1 < x - 1) ++above;
      for (std::size_t k = above; k < aboveEnd && runs[k].x0 <= x1 + 1; ++k) {
        const int a = find(static_cast<int>(k)), b2 = find(r);
        if (a != b2) parent[std::max(a, b2)] = std::min(a, b2);
      }
      x = x1 + 1;
    }
    above = rowStart;
    aboveEnd = runs.size();
  }
  std::vector<int> label(n, -1);
  std::vector<Component> comps;
  std::vector<int> compOf(runs.size(), -1);
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const int root = find(static_cast<int>(r));
    if (compOf[root] < 0) {
      compOf[root] = static_cast<int>(comps.size());
      Component c;
      c.box = {w, h, -1, -1};
      comps.push_back(c);
    }
    const int id = compOf[root];
    Component& c = comps[id];
    const Run& run = runs[r];
    const std::size_t base = static_cast<std::size_t>(run.y) * w;
    for (int x = run.x0; x <= run.x1; ++x) {
      c.seeds += seed[base + x];
      c.brightSum += bright[base + x];
      label[base + x] = id;
    }
    c.size += run.x1 - run.x0 + 1;
    c.box = {std::min(c.box.x0, run.x0), std::min(c.box.y0, run.y), std::max(c.box.x1, run.x1),
             std::max(c.box.y1, run.y)};
  }

  for (auto& c : comps) {
    c.kept = c.size >= kMinSize && c.box.height() <= kMaxHeight && c.box.width() <= kMaxWidth &&
             c.seeds * 10 >= c.size * 4 && c.brightSum >= static_cast<long>(kMinMeanBright) * c.size;
  }

  // Scene caught in a pocket between letters (the concave side of "х", "к", "у" next to a
  // neighbour) is enclosed by outline too, but none of that outline is its own: every outline
  // pixel near it lies within the outline width of some letter's fill. A letter always has
  // outline that only it accounts for.
  {
    constexpr int kNone = -1, kMany = -2;
    std::vector<int> owner(n, kNone);
    for (std::size_t i = 0; i < n; ++i) {
      const int id = label[i];
      if (id < 0 || !comps[id].kept) continue;
      const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
      for (int dy = -kOutlineWidth; dy <= kOutlineWidth; ++dy) {
        const int qy = y + dy;
        if (qy < 0 || qy >= h) continue;
        for (int dx = -kOutlineWidth; dx <= kOutlineWidth; ++dx) {
          const int qx = x + dx;
          if (qx < 0 || qx >= w || dx * dx + dy * dy > kOutlineReach) continue;
          int& o = owner[static_cast<std::size_t>(qy) * w + qx];
          o = o == kNone || o == id ? id : kMany;
        }
      }
    }
    std::vector<int> own(comps.size(), 0);
    for (std::size_t i = 0; i < n; ++i)
      if (outline[i] && owner[i] >= 0) ++own[owner[i]];
    for (std::size_t id = 0; id < comps.size(); ++id)
      if (comps[id].kept && own[id] <= kPocketOwnMax) comps[id].kept = false;
  }

  Grid bigGrid(w, h);
  for (int id = 0; id < static_cast<int>(comps.size()); ++id) {
    const auto& c = comps[id];
    if (c.kept && c.size > kSmallSize) bigGrid.add(id, c.box);
  }

  // A small piece (a dot, a comma) must sit in true black, as the outline gives it, and next to
  // a letter: stars and sparks on a night sky fail one or the other. Blur of a fill into the
  // outline right beside it (JPEG) counts as black there.
  auto isHalo = [&](std::size_t i) { return bright[i] * 100 < nearMax[i] * kHaloPercent; };
  auto nextToFill = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int qx = x + dx, qy = y + dy;
        if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
        const int id = label[static_cast<std::size_t>(qy) * w + qx];
        if (id >= 0 && comps[id].kept) return true;
      }
    return false;
  };
  auto smallPieceFits = [&](int id) {
    const Component& c = comps[id];
    int ring = 0, black = 0;
    for (int y = std::max(0, c.box.y0 - 2); y <= std::min(h - 1, c.box.y1 + 2); ++y) {
      for (int x = std::max(0, c.box.x0 - 2); x <= std::min(w - 1, c.box.x1 + 2); ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        if (label[i] == id) continue;
        bool nearPiece = false;
        for (int dy = -2; dy <= 2 && !nearPiece; ++dy)
          for (int dx = -2; dx <= 2 && !nearPiece; ++dx) {
            const int qx = x + dx, qy = y + dy;
            nearPiece =
                qx >= 0 && qx < w && qy >= 0 && qy < h && label[static_cast<std::size_t>(qy) * w + qx] == id;
          }
        if (!nearPiece) continue;
        ++ring;
        black += bright[i] < kTrueBlackMax || (isHalo(i) && nextToFill(x, y));
      }
    }
    if (black * 2 < ring) return false;
    bool near = false;
    const Box around{c.box.x0 - kNearX, c.box.y0 - kNearY, c.box.x1 + kNearX, c.box.y1 + kNearY};
    bigGrid.visit(around, [&](int other) {
      const Box& b = comps[other].box;
      near = near ||
             (gap(c.box.x0, c.box.x1, b.x0, b.x1) <= kNearX && gap(c.box.y0, c.box.y1, b.y0, b.y1) <= kNearY);
    });
    return near;
  };
  for (int id = 0; id < static_cast<int>(comps.size()); ++id) {
    if (comps[id].kept && comps[id].size <= kSmallSize) comps[id].kept = smallPieceFits(id);
  }

  // Scene seen through a letter's hole lies inside the letter's box.
  Grid keptGrid(w, h);
  std::vector<int> kept;
  for (int id = 0; id < static_cast<int>(comps.size()); ++id) {
    if (comps[id].kept) {
      keptGrid.add(id, comps[id].box);
      kept.push_back(id);
    }
  }
  std::vector<int> holes;
  for (int id : kept) {
    const Box& b = comps[id].box;
    bool inside = false;
    keptGrid.visit(b, [&](int other) {
      inside = inside || (other != id && comps[other].box.contains(b) && comps[other].box.area() > b.area());
    });
    if (inside) holes.push_back(id);
  }
  for (int id : holes) comps[id].kept = false;

  Box ink{w, h, -1, -1};
  for (const auto& c : comps) {
    if (!c.kept) continue;
    ink = {std::min(ink.x0, c.box.x0), std::min(ink.y0, c.box.y0), std::max(ink.x1, c.box.x1),
           std::max(ink.y1, c.box.y1)};
  }
  Image out;
  out.channels = 3;
  if (ink.x1 < 0) {
    out.width = 2 * kMargin;
    out.height = 2 * kMargin;
    out.pixels.assign(static_cast<std::size_t>(out.width) * out.height * 3, 255);
    return out;
  }
  out.width = ink.width() + 2 * kMargin;
  out.height = ink.height() + 2 * kMargin;
  out.pixels.assign(static_cast<std::size_t>(out.width) * out.height * 3, 255);
  for (int y = ink.y0; y <= ink.y1; ++y) {
    std::uint8_t* row = out.row(y - ink.y0 + kMargin);
    for (int x = ink.x0; x <= ink.x1; ++x) {
      const int id = label[static_cast<std::size_t>(y) * w + x];
      if (id >= 0 && comps[id].kept) {
        std::uint8_t* p = row + (x - ink.x0 + kMargin) * 3;
        p[0] = p[1] = p[2] = 0;
      }
    }
  }
  return out;
}

Image prepareForOcr(const Image& shot) {
  // A game screenshot's HUD alone (item counts have the shadow too) finds no chat stack; the
  // outlined text that this program drew over such a screenshot is then read as always.
  if (const ChatStyle style = detectShadowedChat(shot); style.scale > 0) {
    Image out = prepareShadowedChat(shot, style);
    if (out.width > 0) return out;
  }
  return prepareOutlinedChat(shot);
}

}  // namespace qs::recognition
