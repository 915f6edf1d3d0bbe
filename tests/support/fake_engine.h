// A stand-in for the OCR engine's program, for the tests of the recognition: a shell script on
// POSIX, a copy of fake_engine_windows.exe with its orders beside it on Windows. The engine's
// second argument is the output base; the stand-in writes its text output to base + ".txt".
#pragma once

#include <filesystem>
#include <string>

namespace qs::testing {

struct FakeEngine {
  std::string output;       // the bytes of the text output
  double delaySeconds = 0;  // waited before anything else
  int exitCode = 0;
  bool abort = false;  // ends abnormally (a signal on POSIX, abort() on Windows) instead of exiting
};

// Makes the stand-in in `folder` under `name` (".exe" is added on Windows) and returns its path.
std::string makeFakeEngine(const std::filesystem::path& folder, const std::string& name, const FakeEngine& how);

}  // namespace qs::testing
