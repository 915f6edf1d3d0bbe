// Test helper: temporary files that an atomic rewrite left behind in data/.
#pragma once

#include <filesystem>
#include <string>

namespace qs::testing {

inline int leftoverTemporaryFiles() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("data")) {
    if (e.path().filename().string().find(".tmp-") != std::string::npos) ++n;
  }
  return n;
}

}  // namespace qs::testing
