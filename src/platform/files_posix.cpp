// POSIX: a non-blocking open checked with fstat for the reader; for temporary files, a name made
// of the process id and a counter, held under flock while it is written, so that a cleaner can
// tell a file whose writer is gone (the lock went with the process) from one being written.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "platform/files_internal.h"

namespace qs::platform {
namespace {

[[noreturn]] void throwErrno(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

std::string temporaryName() {
  static std::atomic<std::uint32_t> counter{0};
  return temporaryFileName(static_cast<std::uint32_t>(::getpid()), counter.fetch_add(1));
}

// Whether `path` still names the file open on `fd` (a cleaner may have removed the name).
bool namesFile(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

int lockExclusive(int fd, int flags) {
  int rc;
  while ((rc = ::flock(fd, LOCK_EX | flags)) != 0 && errno == EINTR) {
  }
  return rc;
}

}  // namespace

FileRead readRegularFile(const std::string& path, std::uint64_t maxBytes) {
  FileRead r;
  auto fail = [&r](FileRead::Outcome status, int err) {
    r.status = status;
    r.bytes.clear();
    r.error = std::error_code(err, std::generic_category());
    return r;
  };
  // Non-blocking, so that a named pipe cannot hold the open until a writer comes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    return fail(err == ENOENT || err == ENOTDIR ? FileRead::Outcome::kMissing : FileRead::Outcome::kFailed,
                err);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(FileRead::Outcome::kFailed, errno);
  if (!S_ISREG(st.st_mode)) return fail(FileRead::Outcome::kNotRegular, 0);
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return fail(FileRead::Outcome::kTooLarge, 0);
  r.bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(FileRead::Outcome::kFailed, errno);
    if (n == 0) break;
    // A file may grow while it is read, and some report no size at all.
    if (r.bytes.size() + static_cast<std::size_t>(n) > maxBytes) return fail(FileRead::Outcome::kTooLarge, 0);
    r.bytes.append(buf, static_cast<std::size_t>(n));
  }
  return r;
}

TemporaryFile::TemporaryFile(const std::string& folder) {
  const std::string dir = folder.empty() ? std::string(".") : folder;
  for (int attempt = 0;; ++attempt) {
    std::string name = dir + "/" + temporaryName();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      // A file of a killed process that had our process id: take the next number.
      if (errno == EEXIST && attempt < 1000) continue;
      throwErrno(errno, "create " + name);
    }
    if (lockExclusive(fd, 0) != 0) {
      const int err = errno;
      ::unlink(name.c_str());
      ::close(fd);
      throwErrno(err, "lock " + name);
    }
    // A cleaner that came between the open and the lock has removed the name: start again.
    if (!namesFile(fd, name)) {
      ::close(fd);
      continue;
    }
    path_ = std::move(name);
    fd_ = fd;
    return;
  }
}

TemporaryFile::~TemporaryFile() {
  if (fd_ < 0) return;
  if (!path_.empty()) ::unlink(path_.c_str());  // still under the lock, so no cleaner races us
  ::close(fd_);
}

void TemporaryFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throwErrno(errno, "write " + path_);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void TemporaryFile::copyPermissions(const std::string& existing) {
  struct stat st {};
  if (::stat(existing.c_str(), &st) != 0) throwErrno(errno, "stat " + existing);
  if (::fchmod(fd_, st.st_mode & 07777) != 0) throwErrno(errno, "chmod " + path_);
  if (::geteuid() == 0) (void)!::fchown(fd_, st.st_uid, st.st_gid);  // keep the user's ownership
}

void TemporaryFile::sync() {
  if (::fsync(fd_) != 0) throwErrno(errno, "sync " + path_);
}

void TemporaryFile::replace(const std::string& target) {
  // The lock lives on the duplicate until the rename is done: closing the written descriptor
  // first still reports a late write error while the target is untouched.
  const int lock = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (lock < 0) throwErrno(errno, "replace " + target);
  const int written = fd_;
  fd_ = lock;
  if (::close(written) != 0) throwErrno(errno, "write " + path_);
  if (::rename(path_.c_str(), target.c_str()) != 0) throwErrno(errno, "replace " + target);
  path_.clear();
}

std::filesystem::path toFsPath(std::string_view utf8) { return std::filesystem::path(utf8); }

std::string fromFsPath(const std::filesystem::path& path) { return path.string(); }

std::string createTemporaryFile(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throwErrno(errno, "mkstemp " + pattern);
  ::close(fd);
  return pattern;
}

void createNewFile(const std::string& path) {
  // O_NOFOLLOW and O_EXCL: nothing planted under the name, a link included, is written through.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throwErrno(errno, "create " + path);
  ::close(fd);
}

WriteTarget writeTarget(const std::string& path) {
  WriteTarget t;
  t.path = path;
  struct stat named {};
  const bool special =
      ::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode);
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && !special) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      t.path = real;
      std::free(real);
    }
  }
  struct stat st {};
  if (::stat(t.path.c_str(), &st) != 0) return t;
  if (S_ISDIR(st.st_mode)) {
    t.kind = WriteTarget::Kind::kFolder;
  } else if ((st.st_mode & S_IWUSR) == 0 || ::access(t.path.c_str(), W_OK) != 0) {
    // The mode bits count as well as access(): a superuser may write anything, but a file its
    // owner made read-only is meant to stay as it is.
    t.kind = WriteTarget::Kind::kReadOnly;
  } else {
    t.kind = WriteTarget::Kind::kWritable;
  }
  return t;
}

void removeLeftoverTemporaryFiles(const std::string& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!isTemporaryFileName(it->path().filename().string())) continue;
    const std::string path = it->path().string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // Only a regular file whose writer has gone: a live writer holds the lock.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lockExclusive(fd, LOCK_NB) == 0 &&
        namesFile(fd, path)) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
}

}  // namespace qs::platform
