// The parts of files.h that are the same on every system.
#include <cstdio>

#include "platform/files.h"
#include "platform/files_internal.h"

namespace qs::platform {
namespace {

constexpr std::string_view kPrefix = ".quillsnap-";
constexpr std::string_view kSuffix = ".tmp";
// The prefix, eight hex digits of the process id, "-", eight of a counter, the suffix.
constexpr std::size_t kNameLength = kPrefix.size() + 8 + 1 + 8 + kSuffix.size();

bool isHex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string temporaryFileName(std::uint32_t processId, std::uint32_t counter) {
  char digits[18];
  std::snprintf(digits, sizeof digits, "%08x-%08x", static_cast<unsigned>(processId), static_cast<unsigned>(counter));
  return std::string(kPrefix) + digits + std::string(kSuffix);
}

bool isTemporaryFileName(std::string_view name) {
  if (name.size() != kNameLength || name.substr(0, kPrefix.size()) != kPrefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix) {
    return false;
  }
  const std::string_view digits = name.substr(kPrefix.size(), 17);
  return digits[8] == '-' && isHex(digits.substr(0, 8)) && isHex(digits.substr(9));
}

std::string folderOf(const std::string& path) {
#ifdef _WIN32
  const auto slash = path.find_last_of("/\\");
#else
  const auto slash = path.rfind('/');
#endif
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
#ifdef _WIN32
  if (slash == 2 && path[1] == ':') return path.substr(0, 3);  // a drive's root, "C:/"
#endif
  return path.substr(0, slash);
}

}  // namespace qs::platform
