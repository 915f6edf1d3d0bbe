/*
 * Gives a test a throwaway folder as its working directory, and reads and writes whole files as
 * raw bytes. The constructor makes and fills the folder before entering it; the destructor leaves
 * it, makes its contents writable and deletes it. The working directory belongs to the whole
 * process, so nested ScratchDirs have to be destroyed in reverse order.
 */
#include "scratch_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace qs::testing {

ScratchDir::ScratchDir(bool copyData) : previous_(fs::current_path()) {
  // A new folder of a random name: create_directory answers false for one that exists.
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0;; ++attempt) {
    path_ = fs::temp_directory_path() / ("quillsnap-test-" + std::to_string(random() % 1000000000000));
    if (fs::create_directory(path_)) break;
    // Attempts count from 0, so this throws once 101 names in a row were taken. Other failures to
    // create the folder throw from create_directory itself.
    if (attempt == 100) throw std::runtime_error("cannot make a scratch folder in " + fs::temp_directory_path().string());
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
  // Made even when nothing is copied, so that a test can write into data/ straight away.
  fs::create_directory(path_ / "data");
  if (copyData) {
    const fs::path src = sourceDir() / "data";
    for (const auto& entry : fs::directory_iterator(src)) {
      const auto name = entry.path().filename().string();
      if (name == "config.txt" || name == "storage.txt") continue;
      fs::copy(entry.path(), path_ / "data" / name, fs::copy_options::recursive);
    }
  }
  // Comes last because the destructor does not run when a constructor throws: a failed copy leaves
  // the process in its previous folder.
  fs::current_path(path_);
}

ScratchDir::~ScratchDir() {
  // Errors go into `ec` and are ignored, since an exception leaving a destructor would end the
  // test program.
  std::error_code ec;
  // Has to come before the removal: Windows refuses to delete a folder that is a process's current
  // directory.
  fs::current_path(previous_, ec);
  // Make everything writable again so read-only fixtures can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Runs before the increment, which is what opens a folder to go down into it, so a folder
    // closed to its owner is opened up in time.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string readFile(const fs::path& p) {
#ifdef _WIN32
  // Shared for deleting as the program's own reads are, so that a rename over the file while
  // the test reads it is not refused.
  HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + p.string());
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(h);
  return bytes;
#else
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
#endif
}

void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + p.string());
  out << bytes;
}

fs::path sourceDir() { return QS_SOURCE_DIR; }
fs::path testDataDir() { return QS_TEST_DATA_DIR; }

}  // namespace qs::testing
