// Written as plain loops over bytes so the compiler vectorises them: this runs over every
// byte of every saved image, five times.
#include "imageio/png_filter.h"

#include <cstdlib>
#include <vector>

namespace qs::imageio {
namespace {

// Paeth's predictor as the PNG format defines it, ties going to a, then b.
inline int paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Magnitude of a filtered byte read as signed: how much it costs the compressor.
inline unsigned cost(int v) { return unsigned(std::abs(int(std::int8_t(v)))); }

// The five candidates' costs. Bytes before the first pixel see a = c = 0; without a row
// above, b = c = 0.
void costs(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
           unsigned sums[5]) {
  unsigned s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  for (std::size_t i = 0; i < n && i < bpp; ++i) {
    const int x = row[i], b = prev[i];
    s0 += cost(x);
    s1 += cost(x);
    s2 += cost(x - b);
    s3 += cost(x - (b >> 1));
    s4 += cost(x - b);  // paeth(0, b, 0) is b
  }
  for (std::size_t i = bpp; i < n; ++i) {
    const int x = row[i], a = row[i - bpp], b = prev[i], c = prev[i - bpp];
    s0 += cost(x);
    s1 += cost(x - a);
    s2 += cost(x - b);
    s3 += cost(x - ((a + b) >> 1));
    s4 += cost(x - paeth(a, b, c));
  }
  sums[0] = s0;
  sums[1] = s1;
  sums[2] = s2;
  sums[3] = s3;
  sums[4] = s4;
}

void apply(int type, const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
           std::uint8_t* out) {
  const std::size_t head = n < bpp ? n : bpp;
  switch (type) {
    case 0:
      for (std::size_t i = 0; i < n; ++i) out[i] = row[i];
      break;
    case 1:
      for (std::size_t i = 0; i < head; ++i) out[i] = row[i];
      for (std::size_t i = bpp; i < n; ++i) out[i] = std::uint8_t(row[i] - row[i - bpp]);
      break;
    case 2:
      for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(row[i] - prev[i]);
      break;
    case 3:
      for (std::size_t i = 0; i < head; ++i) out[i] = std::uint8_t(row[i] - (prev[i] >> 1));
      for (std::size_t i = bpp; i < n; ++i) {
        out[i] = std::uint8_t(row[i] - ((row[i - bpp] + prev[i]) >> 1));
      }
      break;
    default:
      for (std::size_t i = 0; i < head; ++i) out[i] = std::uint8_t(row[i] - prev[i]);
      for (std::size_t i = bpp; i < n; ++i) {
        out[i] = std::uint8_t(row[i] - paeth(row[i - bpp], prev[i], prev[i - bpp]));
      }
      break;
  }
}

// The sequential filters with the pixel size known, so the compiler keeps a pixel in registers.
template <std::size_t Bpp>
void unfilterSequential(int type, std::uint8_t* row, const std::uint8_t* prev, std::size_t n) {
  const std::size_t head = n < Bpp ? n : Bpp;
  switch (type) {
    case 1:
      for (std::size_t i = Bpp; i < n; ++i) row[i] = std::uint8_t(row[i] + row[i - Bpp]);
      break;
    case 3:
      if (prev == nullptr) {
        for (std::size_t i = Bpp; i < n; ++i) row[i] = std::uint8_t(row[i] + (row[i - Bpp] >> 1));
        break;
      }
      for (std::size_t i = 0; i < head; ++i) row[i] = std::uint8_t(row[i] + (prev[i] >> 1));
      for (std::size_t i = Bpp; i < n; ++i) row[i] = std::uint8_t(row[i] + ((row[i - Bpp] + prev[i]) >> 1));
      break;
    default:  // Paeth; without a row above it is Sub, as paeth(a, 0, 0) is a
      if (prev == nullptr) {
        for (std::size_t i = Bpp; i < n; ++i) row[i] = std::uint8_t(row[i] + row[i - Bpp]);
        break;
      }
      for (std::size_t i = 0; i < head; ++i) row[i] = std::uint8_t(row[i] + prev[i]);
      for (std::size_t i = Bpp; i < n; ++i) {
        row[i] = std::uint8_t(row[i] + paeth(row[i - Bpp], prev[i], prev[i - Bpp]));
      }
      break;
  }
}

}  // namespace

bool unfilterRow(int type, std::uint8_t* row, const std::uint8_t* prev, std::size_t n, int bpp) {
  if (type < 0 || type > 4) return false;
  if (type == 0) return true;
  if (type == 2) {
    if (prev != nullptr)
      for (std::size_t i = 0; i < n; ++i) row[i] = std::uint8_t(row[i] + prev[i]);
    return true;
  }
  switch (bpp) {
    case 1:
      unfilterSequential<1>(type, row, prev, n);
      break;
    case 2:
      unfilterSequential<2>(type, row, prev, n);
      break;
    case 3:
      unfilterSequential<3>(type, row, prev, n);
      break;
    default:
      unfilterSequential<4>(type, row, prev, n);
      break;
  }
  return true;
}

void filterRow(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, int bpp, std::uint8_t* out,
               int forcedType) {
  // The first row has no row above: its Up, Average and Paeth read zeros.
  std::vector<std::uint8_t> zeros;
  if (prev == nullptr) {
    zeros.assign(n, 0);
    prev = zeros.data();
  }
  int type = forcedType;
  if (type < 0 || type > 4) {
    unsigned sums[5];
    costs(row, prev, n, std::size_t(bpp), sums);
    type = 0;
    for (int f = 1; f < 5; ++f) {
      if (sums[f] < sums[type]) type = f;
    }
  }
  apply(type, row, prev, n, std::size_t(bpp), out + 1);
  out[0] = std::uint8_t(type);
}

}  // namespace qs::imageio
