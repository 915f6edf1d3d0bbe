/*
 * Scores text by Levenshtein distance over code points rather than bytes, so a wrong Cyrillic
 * letter costs one error, not two.
 */
#include "text_accuracy.h"

#include <algorithm>
#include <vector>

namespace qs::testing {

std::u32string codePoints(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    // The mask keeps the lead byte's payload bits: d0 ba gives 0x10, then 0x10 << 6 | 0x3a =
    // 0x43a.
    char32_t cp = len == 1 ? c : c & (0xff >> (len + 1));
    for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3f);
    out.push_back(cp);
    i += len;
  }
  return out;
}

std::size_t editDistance(const std::u32string& a, const std::u32string& b) {
  // Each row needs only the one above it, so two rows suffice.
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1])});
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

double characterAccuracy(const std::u32string& expected, const std::u32string& got) {
  // `expected` must not be empty. Extra text can push the result below zero: distance 3 against
  // length 2 gives -0.5.
  return 1.0 - static_cast<double>(editDistance(expected, got)) / static_cast<double>(expected.size());
}

}  // namespace qs::testing
