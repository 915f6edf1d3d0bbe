// A scratch working directory for one test: a fresh temporary folder holding a copy of the
// shipped data/ files (the user's config.txt and storage.txt are never copied), entered with
// chdir for the test's lifetime. Each CTest test runs in its own process, so tests that use
// it run in parallel without touching the repository's own data/.
#pragma once

#include <filesystem>
#include <string>

namespace qs::testing {

class ScratchDir {
 public:
  // copyData: copy the repository's data/ into the scratch folder (otherwise data/ is empty).
  explicit ScratchDir(bool copyData = true);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path data() const { return path_ / "data"; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// Whole-file helpers for assertions on exact bytes.
std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& bytes);

// The repository root and the test fixtures folder (tests/data).
std::filesystem::path sourceDir();
std::filesystem::path testDataDir();

}  // namespace qs::testing
