// Runs the built program as a child process in the working directory, under the test's display
// (X11, or Windows' desktop under Wine): waits for its window (found by title), lets the test look
// at it, optionally closes it as a window manager's close button does, and collects the exit
// status and output. One implementation per system: program_run.cpp, program_run_windows.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qs::testing {

struct ProgramRun {
  int status = -1;  // exit status, or -1 when it did not end by itself within the time limit
  bool sawWindow = false;
  int width = 0, height = 0;  // of the window, when it was seen
  int screenWidth = 0, screenHeight = 0;
  std::string out, err;
};

// `onWindow` runs once the window has appeared and settled, with its Display* and Window id on
// X11, with nullptr and its HWND on Windows.
ProgramRun runProgram(const std::string& exe, const std::string& title, bool closeIt,
                      const std::function<void(void* display, std::uintptr_t window)>& onWindow = {},
                      int timeLimitSeconds = 30);

#ifndef _WIN32
// A shown window of the X display (a Display*) whose title is `title`, such as a dialog the
// program opened.
std::optional<unsigned long> findShownWindow(void* display, const std::string& title);
#endif

}  // namespace qs::testing
