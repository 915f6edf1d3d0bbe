// writePng: encodes into a temporary file beside the target and renames it over the target,
// so readers never see a half-written image.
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

void writePng(const std::string& path, const Image& image) { imageio::writePng(path, image, {}); }

namespace imageio {

void writePng(const std::string& path, const Image& image, const PngEncodeOptions& options) {
  if (std::filesystem::is_directory(path)) throw ImageError(describe(path) + ": it is a folder");

  const std::string tmp = temporaryName(path);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw writeError(path, errno);
  // The encoder hands over each band as it is done; nothing is joined in memory first.
  const auto put = [&](const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw writeError(path, errno);
      done += static_cast<std::size_t>(n);
    }
  };
  try {
    encodePng(image, options, put);
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  int err = 0;
  if (::close(fd) != 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    throw writeError(path, err);
  }
}

}  // namespace imageio
}  // namespace qs
