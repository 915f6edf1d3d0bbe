// readImage: loads the file, then picks the decoder from the first bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "imageio/codec_internal.h"
#include "imageio/image.h"

namespace qs {
namespace {

constexpr off_t kMaxFileBytes = off_t{1} << 31;

std::string describe(const std::string& path) { return "cannot read image \"" + path + "\""; }

std::vector<std::uint8_t> loadFile(const std::string& path) {
  // Non-blocking, so that a named pipe given as the screenshot cannot hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    const bool missing = err == ENOENT || err == ENOTDIR;
    throw ImageError(describe(path) + ": " + (missing ? "no such file" : std::strerror(err)),
                     missing ? ImageError::Kind::NotFound : ImageError::Kind::Failed);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0) throw ImageError(describe(path) + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw ImageError(describe(path) + ": not a regular file");
  // Far more than the largest image allowed needs; a bigger file is not read into memory.
  if (st.st_size > kMaxFileBytes) throw ImageError(describe(path) + ": the file is larger than 2 GB");

  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ImageError(describe(path) + ": " + std::strerror(errno));
    if (n == 0) break;  // the file shrank while we read it
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

bool startsWith(const std::uint8_t* data, std::size_t size, std::initializer_list<std::uint8_t> sig) {
  return size >= sig.size() && std::equal(sig.begin(), sig.end(), data);
}

}  // namespace

namespace imageio {

void checkPixelLimit(std::uint64_t width, std::uint64_t height, const std::string& what) {
  if (width * height > kMaxImagePixels) {
    throw ImageError(what + ": the image is " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels, more than the limit of " + std::to_string(kMaxImagePixels) + " pixels",
                     ImageError::Kind::TooLarge);
  }
}

Image decodeImage(const std::uint8_t* data, std::size_t size, const std::string& what) {
  if (startsWith(data, size, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}))
    return decodePng(data, size, what);
  if (startsWith(data, size, {0xff, 0xd8, 0xff})) return decodeJpeg(data, size, what);
  if (size == 0) throw ImageError(what + ": the file is empty");
  throw ImageError(what + ": not a PNG or JPEG file");
}

std::vector<std::uint8_t> rgbIccProfile(std::vector<std::uint8_t> profile) {
  // A 128-byte header and a tag count; the colour space's signature at offset 16.
  constexpr std::uint8_t kRgb[4] = {'R', 'G', 'B', ' '};
  if (profile.size() < 132 || !std::equal(kRgb, kRgb + 4, profile.begin() + 16)) return {};
  return profile;
}

}  // namespace imageio

Image readImage(const std::string& path) {
  const std::vector<std::uint8_t> bytes = loadFile(path);
  return imageio::decodeImage(bytes.data(), bytes.size(), describe(path));
}

}  // namespace qs
