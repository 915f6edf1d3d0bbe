// One call of the outside OCR engine's command-line program on a screenshot. The screenshot is
// first prepared (prepare.h) into a temporary image, the engine is started with an argument
// vector (never through a shell) and its text output is read back as strict UTF-8. Every
// temporary file of the call is removed afterwards, whatever happened. Blocking; meant for a
// worker thread; safe to call from several threads at once.
#pragma once

#include <stdexcept>
#include <stop_token>
#include <string>

namespace qs::recognition {

// The engine ran and failed (non-zero exit, killed by a signal), or the screenshot could not
// be read as an image at all.
class EngineFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The engine's program does not exist.
class EngineMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The call was stopped through its stop token before the engine had ended.
class EngineStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The engine's text output is not valid UTF-8.
class EngineOutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Recognises the text of `screenshot` with `program` (empty: no engine found), the language
// data `language` and the extra engine arguments `extraArgs` (words split at spaces, e.g.
// "--tessdata-dir data"). The engine runs as platform::runProcess runs a program: a stop
// requested through `stop` ends it with every process it started. Throws EngineFailure,
// EngineMissing, EngineOutputError, or std::system_error / std::runtime_error for anything else
// (temporary folder not writable), and EngineStopped when `stop` was requested while the engine
// ran.
std::string recognizeScreenshot(const std::string& program, const std::string& screenshot,
                                const std::string& language, const std::string& extraArgs,
                                std::stop_token stop = {});


}  // namespace qs::recognition
