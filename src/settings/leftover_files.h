// Test helper: temporary files that an atomic rewrite left behind in data/.
#pragma once

#include <filesystem>
#include <string>

#include "platform/files.h"

namespace qs::testing {

inline int leftoverTemporaryFiles() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("data")) {
    if (platform::isTemporaryFileName(e.path().filename().string())) ++n;
  }
  return n;
}

}  // namespace qs::testing
