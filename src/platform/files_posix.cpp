// POSIX: a non-blocking open checked with fstat.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace qs::platform {

FileRead readRegularFile(const std::string& path, std::uint64_t maxBytes) {
  FileRead r;
  auto fail = [&r](FileRead::Status status, int err) {
    r.status = status;
    r.bytes.clear();
    r.error = std::error_code(err, std::generic_category());
    return r;
  };
  // Non-blocking, so that a named pipe cannot hold the open until a writer comes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    return fail(err == ENOENT || err == ENOTDIR ? FileRead::Status::kMissing : FileRead::Status::kFailed,
                err);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(FileRead::Status::kFailed, errno);
  if (!S_ISREG(st.st_mode)) return fail(FileRead::Status::kNotRegular, 0);
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return fail(FileRead::Status::kTooLarge, 0);
  r.bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(FileRead::Status::kFailed, errno);
    if (n == 0) break;
    // A file may grow while it is read, and some report no size at all.
    if (r.bytes.size() + static_cast<std::size_t>(n) > maxBytes) return fail(FileRead::Status::kTooLarge, 0);
    r.bytes.append(buf, static_cast<std::size_t>(n));
  }
  return r;
}

}  // namespace qs::platform
