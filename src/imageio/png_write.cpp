// writePng: encodes in memory, then writes a temporary file beside the target and renames it
// over the target, so readers never see a half-written image.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "imageio/codec_internal.h"
#include "imageio/image.h"

namespace qs {
namespace {

std::string describe(const std::string& path) { return "cannot write image \"" + path + "\""; }

ImageError writeError(const std::string& path, int err) {
  const bool missing = err == ENOENT || err == ENOTDIR;
  return ImageError(describe(path) + ": " + (missing ? "no such folder" : std::strerror(err)),
                    missing ? ImageError::Kind::NotFound : ImageError::Kind::Failed);
}

std::string temporaryName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

void writePng(const std::string& path, const Image& image) {
  const std::vector<std::uint8_t> bytes = imageio::encodePng(image);
  if (std::filesystem::is_directory(path)) throw ImageError(describe(path) + ": it is a folder");

  const std::string tmp = temporaryName(path);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw writeError(path, errno);
  std::size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    throw writeError(path, err);
  }
}

}  // namespace qs
