// Runs the built program as a child process in the working directory, under the test's X
// display: waits for its window (found by title), lets the test look at it, optionally closes
// it as a window manager's close button does, and collects the exit status and output.
#pragma once

#include <functional>
#include <string>

namespace qs::testing {

struct ProgramRun {
  int status = -1;  // exit status, or -1 when it did not end by itself within the time limit
  bool sawWindow = false;
  int width = 0, height = 0;  // of the window, when it was seen
  int screenWidth = 0, screenHeight = 0;
  std::string out, err;
};

// `onWindow` runs once the window has appeared and settled (with its Display* and Window id).
ProgramRun runProgram(const std::string& exe, const std::string& title, bool closeIt,
                      const std::function<void(void* display, unsigned long window)>& onWindow = {},
                      int timeLimitSeconds = 30);

}  // namespace qs::testing
