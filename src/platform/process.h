// Running another program and waiting for it: an argument vector (never a shell), no console
// window, no input, both outputs drained, and the program with every process it starts in one
// group that a stop ends together (a POSIX process group; a Windows job object, which also ends
// them should this program die). One source per system: process_posix.cpp, process_windows.cpp.
#pragma once

#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace qs::platform {

struct ProcessResult {
  bool exited = true;  // ended by itself; false: ended by a signal (POSIX)
  int exitCode = 0;    // when exited
  int signal = 0;      // when not exited
  std::string out, err;
};

// The program does not exist.
class ProgramMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stop was requested before the program had ended.
class ProcessStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Starts `program` (a path; no search) with `args` and the process's own environment and
// working directory, collects both outputs and waits for the end, without a time limit. A stop
// requested through `stop` ends the program with every process it started, and the call with
// ProcessStopped. Throws ProgramMissing, or std::system_error for any other failure to start it.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         std::stop_token stop = {});

// `path` as a program that reads its arguments in the system's code page (main's argv on
// Windows) can open it. On Windows a path with a character that code page lacks gets its folder
// in the short (8.3) form the file system keeps for it, the file's own name unchanged; when
// there is no such form, and on other systems, the path itself.
std::string argumentPath(const std::string& path);

#ifdef _WIN32
namespace windows {
// The command line that the C runtime's argument parser splits back into exactly `args`, the
// program's name first.
std::wstring commandLine(const std::wstring& program, const std::vector<std::wstring>& args);
}  // namespace windows
#endif

}  // namespace qs::platform
