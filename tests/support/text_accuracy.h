// How close recognised text is to the text drawn: shared by the recognition tests, the package
// test and the OCR benchmark.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qs::testing {

// The code points of UTF-8 text.
std::u32string codePoints(std::string_view utf8);

// Insertions, deletions and replacements that turn `a` into `b`.
std::size_t editDistance(const std::u32string& a, const std::u32string& b);

// Character accuracy: 1 - edit distance / expected length.
double characterAccuracy(const std::u32string& expected, const std::u32string& got);

}  // namespace qs::testing
