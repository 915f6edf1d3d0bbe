#include "render/layout.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace qs {

namespace {

// No image reaches this far from its origin; a run longer than this can only be clipped.
constexpr std::int64_t kReach = std::int64_t{1} << 30;
constexpr int kLongestRun = 1 << 20;

int runLength(int letlen) { return std::clamp(letlen + 4, 0, kLongestRun); }

}  // namespace

DecorationRun makeUnderlineRun(int letlen, int basex, int basey, int y, Rgb color) {
  DecorationRun run;
  for (int i = 0; i < runLength(letlen); ++i) run.push_back({basex - 2 + i, y + basey + 20, color});
  return run;
}

DecorationRun makeOverstrikeRun(int letlen, int basex, int basey, int y, Rgb color) {
  DecorationRun run;
  for (int i = 0; i < runLength(letlen); ++i) {
    run.push_back({basex - 2 + i, y + basey + 10, color});
    run.push_back({basex - 2 + i, y + basey + 11, color});
  }
  return run;
}

DecorationRun decorationRun(const std::string& feature, int letlen, int basex, int basey, int y, Rgb color) {
  if (feature == "underline") return makeUnderlineRun(letlen, basex, basey, y, color);
  if (feature == "overstrike") return makeOverstrikeRun(letlen, basex, basey, y, color);
  return {};
}

int effectiveLineWidth(int imageWidth, int x, int maxlen) {
  return imageWidth < maxlen + x ? imageWidth - x : maxlen;
}

namespace {

// Pen arithmetic is 64-bit: huge spacing settings must not wrap a line back into the image.
struct Entry {
  int row, col;
  std::int64_t x, y;  // recorded position
  int advance;
};

class Placer {
 public:
  Placer(const TagTable& tags, const MetricsTable& metrics, const LayoutParams& p)
      : tags_(tags), metrics_(metrics), p_(p) {}

  Layout run() {
    for (int r = 0; r < static_cast<int>(tags_.size()); ++r) {
      const TagRow& row = tags_[r];
      if (metrics_.size() <= static_cast<std::size_t>(r) || metrics_[r].size() != row.size())
        throw std::invalid_argument("layout: metrics do not match the tag table");
      word_.clear();
      for (int c = 0; c < static_cast<int>(row.size()); ++c) {
        const int advance = metrics_[r][c].advance;
        word_.push_back({r, c, std::int64_t{p_.x} + prex_, std::int64_t{p_.y} + prey_, advance});
        starty_ = prey_;
        prex_ += advance;
        const bool rowEnd = c + 1 == static_cast<int>(row.size());
        if (row[c].ch == " " || rowEnd) {
          placeWord(rowEnd);
          word_.clear();
        }
      }
      prey_ += p_.yshift;
      prex_ = 0;
    }
    return std::move(out_);
  }

 private:
  void placeWord(bool rowEnd) {
    const std::int64_t P = prex_;
    const std::int64_t A = word_.back().advance;
    const std::int64_t L = p_.tempmaxlen;
    if (P < L || (P - A < L && rowEnd)) {
      // Fits, or only the row's last character crosses the limit: drawn whole where it was
      // collected, and the row end moves the pen on.
      for (const Entry& e : word_) draw(e, e.x, e.y, starty_);
    } else if (P - A < L) {
      // Only the closing space crosses the limit: it is dropped and the pen moves on.
      for (std::size_t i = 0; i + 1 < word_.size(); ++i) draw(word_[i], word_[i].x, word_[i].y, starty_);
      prex_ = 0;
      prey_ += p_.yshift;
    } else {
      prex_ = 0;
      prey_ += p_.yshift;
      for (const Entry& e : word_) {
        draw(e, std::int64_t{p_.x} + prex_, std::int64_t{p_.y} + prey_, prey_);
        prex_ += e.advance;
      }
    }
  }

  void draw(const Entry& e, std::int64_t x, std::int64_t y, std::int64_t lineOffset) {
    // Far outside any image: nothing of it could show.
    if (std::max({std::abs(x), std::abs(y), std::abs(lineOffset)}) > kReach) return;
    out_.glyphs.push_back({e.row, e.col, static_cast<int>(x), static_cast<int>(y)});
    const TagCell& cell = tags_[e.row][e.col];
    if (cell.feature == "underline" || cell.feature == "overstrike") {
      DecorationRun run = decorationRun(cell.feature, e.advance - 3, static_cast<int>(x),
                                        static_cast<int>(lineOffset), p_.y, metrics_[e.row][e.col].color);
      out_.overline.insert(out_.overline.end(), run.begin(), run.end());
    }
  }

  const TagTable& tags_;
  const MetricsTable& metrics_;
  LayoutParams p_;
  std::vector<Entry> word_;
  std::int64_t prex_ = 0, prey_ = 0, starty_ = 0;
  Layout out_;
};

}  // namespace

Layout layOut(const TagTable& tags, const MetricsTable& metrics, const LayoutParams& p) {
  return Placer(tags, metrics, p).run();
}

}  // namespace qs
