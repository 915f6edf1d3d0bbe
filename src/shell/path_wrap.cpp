#include "shell/path_wrap.h"

#include <cstddef>

namespace qs {
namespace {
// Characters, not bytes: Cyrillic folder names count one per letter.
std::size_t charCount(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}
}  // namespace

std::string wrapPath(const std::string& path, bool isDirectory) {
  std::string p = path;
  if (isDirectory && !p.empty() && p.back() == '/') p.pop_back();
  std::string out;
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t end = p.find('/', start);
    std::string part = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::size_t len = charCount(part) + 1;
    count += len;
    if (count > 50) {
      out += '\n';
      count = len;
    }
    out += part;
    out += '/';
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!isDirectory) out.pop_back();
  return out;
}

}  // namespace qs
