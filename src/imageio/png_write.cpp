// writePng: encodes into a temporary file beside the target and renames it over the target,
// so readers never see a half-written image.
#include <filesystem>
#include <system_error>

#include "imageio/codec_internal.h"
#include "imageio/image.h"
#include "platform/files.h"

namespace qs {
namespace {

std::string describe(const std::string& path) { return "cannot write image \"" + path + "\""; }

ImageError writeError(const std::string& path, const std::error_code& err) {
  const bool missing = err == std::errc::no_such_file_or_directory || err == std::errc::not_a_directory;
  return ImageError(describe(path) + ": " + (missing ? "no such folder" : err.message()),
                    missing ? ImageError::Kind::NotFound : ImageError::Kind::Failed);
}

}  // namespace

void writePng(const std::string& path, const Image& image) { imageio::writePng(path, image, {}); }

namespace imageio {

void writePng(const std::string& path, const Image& image, const PngEncodeOptions& options) {
  if (std::filesystem::is_directory(platform::toFsPath(path))) throw ImageError(describe(path) + ": it is a folder");

  const std::string folder = platform::folderOf(path);
  // What an earlier save killed half-way left in this folder goes now.
  platform::removeLeftoverTemporaryFiles(folder);
  try {
    platform::TemporaryFile tmp(folder);
    // The encoder hands over each band as it is done; nothing is joined in memory first.
    encodePng(image, options, [&tmp](const std::uint8_t* data, std::size_t size) {
      tmp.write({reinterpret_cast<const char*>(data), size});
    });
    tmp.replace(path);
  } catch (const std::system_error& e) {
    throw writeError(path, e.code());
  }
}

}  // namespace imageio
}  // namespace qs
