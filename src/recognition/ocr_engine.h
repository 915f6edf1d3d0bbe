// One call of the outside OCR engine's command-line program on a screenshot. The screenshot is
// first prepared (prepare.h) into a temporary image, the engine is started with an argument
// vector (never through a shell) and its text output is read back as strict UTF-8. Every
// temporary file of the call is removed afterwards, whatever happened. Blocking; meant for a
// worker thread; safe to call from several threads at once.
#pragma once

#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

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

struct ProcessResult {
  int status = 0;  // as waitpid gives it
  std::string out;
  std::string err;
};

// Starts `program` with `args` (argv[1..]), stdin/stdout/stderr on pipes, the process's own
// environment, in a process group of its own; collects both outputs and waits for the end,
// without a time limit. A stop requested through `stop` kills the whole group and ends the
// call at once with EngineStopped. Throws EngineMissing when the program does not exist and
// std::system_error for any other failure to start it.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         std::stop_token stop = {});

// Recognises the text of `screenshot` with `program` (empty: no engine found), the language
// data `language` and the extra engine arguments `extraArgs` (words split at spaces, e.g.
// "--tessdata-dir data"); NUL bytes of the engine's output are dropped. Throws EngineFailure,
// EngineMissing, EngineOutputError, or std::system_error / std::runtime_error for anything else
// (temporary folder not writable), and EngineStopped when `stop` was requested while the engine
// ran.
std::string recognizeScreenshot(const std::string& program, const std::string& screenshot,
                                const std::string& language, const std::string& extraArgs,
                                std::stop_token stop = {});

}  // namespace qs::recognition
