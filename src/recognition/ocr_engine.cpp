#include "recognition/ocr_engine.h"

#include <filesystem>
#include <limits>
#include <sstream>
#include <system_error>

#include "imageio/image.h"
#include "platform/files.h"
#include "platform/process.h"
#include "recognition/prepare.h"
#include "settings/text_file.h"

namespace qs::recognition {

namespace fs = std::filesystem;

namespace {

// The output base: a new file in the temporary folder. Everything whose name starts with it
// (the engine's .txt, the prepared image) is removed on destruction.
class TempBase {
 public:
  TempBase() : path_(platform::createTemporaryFile("tess_")) {}
  ~TempBase() {
    const fs::path base = platform::toFsPath(path_);
    const auto prefix = base.filename().native();
    std::error_code ec;
    for (fs::directory_iterator it(base.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().native().rfind(prefix, 0) == 0) {
        std::error_code ignored;
        fs::remove(it->path(), ignored);
      }
    }
  }
  TempBase(const TempBase&) = delete;
  TempBase& operator=(const TempBase&) = delete;

  const std::string& path() const { return path_; }

  // Creates base + suffix as a new regular file of ours, so that nothing planted in the shared
  // temporary folder (a link under that name) can redirect what is written there.
  std::string claim(const std::string& suffix) const {
    std::string name = path_ + suffix;
    platform::createNewFile(name);
    return name;
  }

 private:
  std::string path_;
};

std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string readWhole(const std::string& path) {
  platform::FileRead file = platform::readRegularFile(path, std::numeric_limits<std::uint64_t>::max());
  if (file.status != platform::FileRead::Outcome::kOk) throw std::runtime_error("engine output missing: " + path);
  return std::move(file.bytes);
}

}  // namespace

std::string recognizeScreenshot(const std::string& program, const std::string& screenshot,
                                const std::string& language, const std::string& extraArgs,
                                std::stop_token stop) {
  if (program.empty()) throw EngineMissing("OCR engine not found");
  TempBase base;

  // The engine reads the prepared copy, not the screenshot itself (see prepare.h).
  Image shot;
  try {
    shot = readImage(screenshot);
  } catch (const ImageError& e) {
    throw EngineFailure(e.what());
  }
  const std::string prepared = base.claim(".png");
  writePng(prepared, prepareForOcr(shot));
  const std::string output = base.claim(".txt");

  // The engine reads its arguments in the system's code page (Windows): paths it can open there.
  std::vector<std::string> args = {
      platform::argumentPath(platform::fromFsPath(fs::absolute(platform::toFsPath(prepared)).lexically_normal())),
      platform::argumentPath(base.path()), "-l", language};
  for (auto& w : splitWords(extraArgs)) args.push_back(std::move(w));
  args.push_back("txt");

  platform::ProcessResult run;
  try {
    run = platform::runProcess(program, args, stop);
  } catch (const platform::ProgramMissing&) {
    throw EngineMissing("OCR engine not found: " + program);
  } catch (const platform::ProcessStopped&) {
    throw EngineStopped("OCR engine stopped");
  }
  if (!run.exited) throw EngineFailure("OCR engine killed by signal " + std::to_string(run.signal));
  if (run.exitCode != 0) throw EngineFailure("OCR engine exited with status " + std::to_string(run.exitCode));
  std::string text = readWhole(output);
  if (!textfile::isValidUtf8(text)) throw EngineOutputError("OCR engine output is not UTF-8");
  // No chat text holds a NUL, and the toolkit's text would end at one.
  std::erase(text, '\0');
  return text;
}

}  // namespace qs::recognition
