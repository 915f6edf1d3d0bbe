// PNG row filters (None, Sub, Up, Average, Paeth), the adaptive choice between them, and their
// undoing when a PNG is read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qs::imageio {

// Writes the filter type byte and the n filtered bytes of `row` to out[0..n]. `prev` is the
// row above (null for the first row), bpp the bytes a pixel. forcedType -1 picks the filter
// whose output has the smallest sum of absolute values as signed bytes; 0-4 force one.
void filterRow(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, int bpp, std::uint8_t* out,
               int forcedType = -1);

// Undoes filter `type` on the n bytes of `row` in place. `prev` is the row above, already
// unfiltered (null for the first row), bpp 1 to 4. Returns false for a type other than 0-4.
bool unfilterRow(int type, std::uint8_t* row, const std::uint8_t* prev, std::size_t n, int bpp);

}  // namespace qs::imageio
