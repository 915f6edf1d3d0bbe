// writePng: encodes in memory, then writes a temporary file beside the target and renames it
// over the target, so readers never see a half-written image.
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

void writePng(const std::string& path, const Image& image) {
  const std::vector<std::uint8_t> bytes = imageio::encodePng(image);
  if (std::filesystem::is_directory(path)) throw ImageError(describe(path) + ": it is a folder");

  const std::string folder = platform::folderOf(path);
  // What an earlier save killed half-way left in this folder goes now.
  platform::removeLeftoverTemporaryFiles(folder);
  try {
    platform::TemporaryFile tmp(folder);
    tmp.write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    tmp.replace(path);
  } catch (const std::system_error& e) {
    throw writeError(path, e.code());
  }
}

}  // namespace qs
