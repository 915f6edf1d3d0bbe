// Any settings file is left sound: the test never throws, and a second test finds nothing to do.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "settings/config.h"
#include "settings_editor/config_repair.h"

namespace {
std::string gPath;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/quillsnap-fuzz-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  std::filesystem::current_path(tmpl);
  std::filesystem::create_directory("data");
  qs::config = std::make_unique<qs::Config>();  // no file: the defaults
  gPath = std::string(tmpl) + "/data/config.txt";
  // Static, since the exit handler runs after tmpl is gone and its lambda captures nothing. Being
  // built before the handler is registered, it is destroyed only after the handler has run.
  static const std::string dir = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    // The inner block closes the stream, so that all bytes are in the file before it is tested.
    std::ofstream out(gPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::ostringstream log;
  const auto first = qs::checkFileValidity(gPath, qs::config->baseVals(), qs::kDefaultConfigText, log);
  if (first == qs::RepairOutcome::kWriteFailed) std::abort();
  std::ostringstream again;
  // Whatever the first call left, repaired, replaced or untouched, must pass as it stands; a
  // repair whose result needed another repair would end here.
  if (qs::checkFileValidity(gPath, qs::config->baseVals(), qs::kDefaultConfigText, again) !=
      qs::RepairOutcome::kPassed)
    std::abort();
  if (!again.str().empty()) std::abort();
  return 0;
}
