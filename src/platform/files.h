// Reading and replacing the program's files without trusting what lies at a path: a reader
// that takes only regular files up to a size and never blocks on a pipe or device, and the
// temporary files of a replacement. Each operating system has one source of its own
// (files_posix.cpp, files_windows.cpp; files.cpp holds what they share); nothing here needs the
// windows. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace qs::platform {

struct FileRead {
  enum class Outcome { kOk, kMissing, kNotRegular, kTooLarge, kFailed };
  Outcome status = Outcome::kOk;
  std::string bytes;      // the whole content when status is kOk
  std::error_code error;  // the system's reason for kMissing and kFailed
};

// Reads a whole file that is a regular file of at most `maxBytes` bytes. The open never waits
// (a named pipe or a device is refused, not read); kMissing means the file or one of its
// folders does not exist.
FileRead readRegularFile(const std::string& path, std::uint64_t maxBytes);

// What lies where a file is to be replaced. `path` is the file the replacement goes to: the
// path itself, or the file that a symbolic link there names (a link to a pipe or a device is
// replaced itself, so that nothing outside the folder changes). Read-only is a file whose owner
// made it so (its write permission bit, or the Windows attribute), or one this process may not
// write.
struct WriteTarget {
  enum class Kind { kAbsent, kWritable, kReadOnly, kFolder };
  Kind kind = Kind::kAbsent;
  std::string path;
};
WriteTarget writeTarget(const std::string& path);

// A new file in `folder` under a hidden name of fixed length that only this program makes, so
// that the name fits beside any target and a file left by a killed process is recognised as
// ours and removed (removeLeftoverTemporaryFiles). The file is removed on destruction unless
// replace() moved it over its target. Throws std::system_error.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& folder);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return path_; }

  void write(std::string_view bytes);
  // Gives the file the permissions (and, for the superuser, the owner) of `existing`.
  void copyPermissions(const std::string& existing);
  // Waits until the content is on the disk.
  void sync();
  // Closes the file and renames it over `target`, which readers then see whole, old or new.
  void replace(const std::string& target);

 private:
  std::string path_;
  std::intptr_t fd_ = -1;  // the descriptor, or the Windows HANDLE
};

// The folder that holds `path` ("." for a bare name), where its temporary file belongs. Windows
// paths may also use "\\".
std::string folderOf(const std::string& path);

// A UTF-8 path as the standard library's path, and back: the narrow forms of std::filesystem
// use the system's code page on Windows, not UTF-8.
std::filesystem::path toFsPath(std::string_view utf8);
std::string fromFsPath(const std::filesystem::path& path);

// Files handed to another program (the OCR engine's image and output): a new empty file of a
// unique name beginning with `prefix`, made exclusively (never through a link) in the system's
// folder for temporary files (TMPDIR or /tmp on POSIX; GetTempPathW on Windows, where it is also
// hidden). Returns its path. Throws std::system_error.
std::string createTemporaryFile(const std::string& prefix);
// Creates `path` as a new empty file in the same way. Throws std::system_error.
void createNewFile(const std::string& path);

// True for a name that TemporaryFile makes.
bool isTemporaryFileName(std::string_view name);

// Removes from `folder` every temporary file of this program that no process is writing any
// more (its writer was killed). Silent: a folder that cannot be read is left as it is.
void removeLeftoverTemporaryFiles(const std::string& folder);

}  // namespace qs::platform
