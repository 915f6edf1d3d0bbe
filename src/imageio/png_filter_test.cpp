/*
 * Runs filterRow on generated rows and judges its output with separate arithmetic written here.
 * The first test filters a row, rebuilds it with unfilter and expects the input back byte for
 * byte. The second compares the adaptive pick with each forced type, using signedSum as the
 * measure. Both generators have fixed seeds, so a failure repeats with the same bytes.
 */
#include "imageio/png_filter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

using qs::imageio::filterRow;

namespace {

// Forms the prediction p and measures distances from it; the filter's own version cancels terms
// first (p - a is b - c). For a = 10, b = 20, c = 15, p is 15 and the distances are 5, 5 and 0, so
// c is returned.
int paethReference(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

// Undoes a filtered row as a decoder does, straight from the format's definitions.
std::vector<std::uint8_t> unfilter(const std::uint8_t* in, const std::vector<std::uint8_t>& prev,
                                   std::size_t n, int bpp) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The left neighbour comes from the bytes already rebuilt, so i must ascend.
    const int a = i >= std::size_t(bpp) ? out[i - bpp] : 0;
    const int b = prev[i];
    const int c = i >= std::size_t(bpp) ? prev[i - bpp] : 0;
    int predicted = 0;
    switch (in[0]) {
      case 1:
        predicted = a;
        break;
      case 2:
        predicted = b;
        break;
      case 3:
        predicted = (a + b) / 2;
        break;
      case 4:
        predicted = paethReference(a, b, c);
        break;
      default:
        break;
    }
    // The cast wraps modulo 256, reversing the filter's subtraction: 250 + 10 gives 4.
    out[i] = std::uint8_t(in[1 + i] + predicted);
  }
  return out;
}

// Distance from zero as a signed byte: 3 and 253 both count 3, 128 counts 128.
unsigned signedSum(const std::uint8_t* bytes, std::size_t n) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
  return sum;
}

}  // namespace

TEST(PngFilter, EveryFilterUndoesToTheRow) {
  std::mt19937 rng(3);
  for (const int bpp : {3, 4}) {
    for (const std::size_t pixels : {1, 2, 5, 640}) {
      for (const bool firstRow : {true, false}) {
        const std::size_t n = pixels * bpp;
        // For a first row prev stays zero, matching what filterRow substitutes for null.
        std::vector<std::uint8_t> row(n), prev(n, 0);
        for (auto& v : row) v = std::uint8_t(rng());
        if (!firstRow) {
          for (auto& v : prev) v = std::uint8_t(rng());
        }
        for (int type = -1; type <= 4; ++type) {
          SCOPED_TRACE("bpp " + std::to_string(bpp) + " pixels " + std::to_string(pixels) +
                       (firstRow ? " first row" : "") + " type " + std::to_string(type));
          // The 0xee fill makes an unwritten type byte fail the range check below.
          std::vector<std::uint8_t> out(n + 1, 0xee);
          filterRow(row.data(), firstRow ? nullptr : prev.data(), n, bpp, out.data(), type);
          if (type >= 0) {
            EXPECT_EQ(out[0], type);
          }
          EXPECT_LE(out[0], 4);
          EXPECT_EQ(unfilter(out.data(), prev, n, bpp), row);
        }
      }
    }
  }
}

TEST(PngFilter, AdaptiveChoiceHasTheSmallestSignedSum) {
  // Rows shaped so each filter wins once: a flat row above, a horizontal ramp, a copy of the
  // row above, and noise.
  std::mt19937 rng(5);
  const std::size_t n = 3 * 64;
  std::vector<std::uint8_t> prev(n), ramp(n), same(n), noise(n);
  for (std::size_t i = 0; i < n; ++i) {
    prev[i] = std::uint8_t(rng());
    // Sub turns this into three bytes of 100 and 189 ones, a sum of 489.
    ramp[i] = std::uint8_t(100 + i / 3);
    noise[i] = std::uint8_t(rng());
  }
  // Up reduces this row to zeros, a sum of 0.
  same = prev;
  for (const auto* row : {&ramp, &same, &noise}) {
    std::vector<std::uint8_t> chosen(n + 1);
    filterRow(row->data(), prev.data(), n, 3, chosen.data());
    const unsigned best = signedSum(chosen.data() + 1, n);
    for (int type = 0; type <= 4; ++type) {
      std::vector<std::uint8_t> other(n + 1);
      filterRow(row->data(), prev.data(), n, 3, other.data(), type);
      const unsigned sum = signedSum(other.data() + 1, n);
      EXPECT_LE(best, sum) << "type " << type;
      if (sum == best) {
        EXPECT_LE(chosen[0], type) << "ties go to the lower type";
      }
    }
  }
}
