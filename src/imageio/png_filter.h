// PNG row filters (None, Sub, Up, Average, Paeth) and the adaptive choice between them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qs::imageio {

// Writes the filter type byte and the n filtered bytes of `row` to out[0..n]. `prev` is the
// row above (null for the first row), bpp the bytes a pixel. forcedType -1 picks the filter
// whose output has the smallest sum of absolute values as signed bytes; 0-4 force one.
void filterRow(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, int bpp, std::uint8_t* out,
               int forcedType = -1);

}  // namespace qs::imageio
