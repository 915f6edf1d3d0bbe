// Reading the program's files without trusting what lies at a path: a reader that takes only
// regular files up to a size and never blocks on a pipe or device. Each operating system has
// one source of its own (files_posix.cpp here); nothing here needs the windows.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace qs::platform {

struct FileRead {
  enum class Status { kOk, kMissing, kNotRegular, kTooLarge, kFailed };
  Status status = Status::kOk;
  std::string bytes;      // the whole content when status is kOk
  std::error_code error;  // the system's reason for kMissing and kFailed
};

// Reads a whole file that is a regular file of at most `maxBytes` bytes. The open never waits
// (a named pipe or a device is refused, not read); kMissing means the file or one of its
// folders does not exist.
FileRead readRegularFile(const std::string& path, std::uint64_t maxBytes);

}  // namespace qs::platform
