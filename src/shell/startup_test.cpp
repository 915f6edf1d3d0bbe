// The built program, started as a child process in a scratch copy of data/: the start-up
// order, the exit status of a normal end and of a failed step.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "scratch_dir.h"
#include "settings/config.h"

// Last: Xlib's macros clash with the test framework.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace qs {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScratchDir;
using testing::writeFile;

constexpr const char* kTitle = "Quillsnap 0.81 by Tovrik";

struct ProgramRun {
  int status = -1;  // exit status, or -1 when it had to be killed
  std::string out, err;
};

// Finds a shown window by its title below `w` (the toolkit names its window before it maps it).
std::optional<Window> findWindow(Display* dpy, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(dpy, w, &name) && name) {
    bool match = title == name;
    XFree(name);
    XWindowAttributes a{};
    if (match && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable) return w;
  }
  Window rootWin, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, w, &rootWin, &parent, &kids, &n)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < n && !found; ++i) found = findWindow(dpy, kids[i], title);
  if (kids) XFree(kids);
  return found;
}

// Asks the window to close, as a window manager's close button does.
void closeWindow(Display* dpy, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, w, False, NoEventMask, &ev);
  XFlush(dpy);
}

// Runs the program in the working directory. When its window appears, `onWindow` sees it and,
// with `closeIt`, the window is then closed.
template <class F>
ProgramRun runProgram(bool closeIt, F onWindow) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char* argv[] = {const_cast<char*>(QS_EXE), nullptr};
  pid_t pid = 0;
  ProgramRun run;
  if (posix_spawn(&pid, QS_EXE, &actions, nullptr, argv, environ) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  Display* dpy = XOpenDisplay(nullptr);
  // Windows come and go while the tree is walked; a vanished one is no failure of the test.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  bool seen = false;
  int status = 0;
  while (true) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    if (!seen && dpy) {
      if (auto w = findWindow(dpy, DefaultRootWindow(dpy), kTitle)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it reach the loop
        onWindow(dpy, *w);
        if (closeIt) closeWindow(dpy, *w);
        seen = true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (dpy) XCloseDisplay(dpy);
  run.out = readFile("stdout.txt");
  run.err = readFile("stderr.txt");
  return run;
}

TEST(Startup, StartsIntoTheStartFrameAndEndsWithStatusZero) {
  ScratchDir dir;
  writeFile("data/config.txt", kDefaultConfigText);
  int width = 0, height = 0;
  ProgramRun run = runProgram(true, [&](Display* dpy, Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, w, &a);
    width = a.width;
    height = a.height;
  });
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(width, 900);
  EXPECT_EQ(height, 700);
  EXPECT_EQ(run.out.find("Icon not found"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Font not found"), std::string::npos) << run.out;
  EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST(Startup, StepsRunInOrder) {
  ScratchDir dir;
  writeFile("data/config.txt", kDefaultConfigText);
  fs::remove("data/icon.png");
  fs::remove("data/storage.txt");
  ProgramRun run = runProgram(true, [](Display*, Window) {});
  EXPECT_EQ(run.status, 0) << run.err;
  // Storage first (the file is made), then the settings with their push that reaches nobody,
  // then the renderer's timing line, then the root window's problems.
  EXPECT_TRUE(fs::exists("data/storage.txt"));
  auto push = run.out.find("does not exist yet");
  auto renderer = run.out.find("execution time");
  auto icon = run.out.find("Icon not found");
  ASSERT_NE(push, std::string::npos) << run.out;
  ASSERT_NE(renderer, std::string::npos) << run.out;
  ASSERT_NE(icon, std::string::npos) << run.out;
  EXPECT_LT(push, renderer);
  EXPECT_LT(renderer, icon);
  EXPECT_EQ(run.out.find("Values updated"), std::string::npos) << run.out;
}

TEST(Startup, AMissingSettingsFileIsCreatedAndNoPushIsMade) {
  ScratchDir dir;
  fs::remove("data/config.txt");
  ProgramRun run = runProgram(true, [](Display*, Window) {});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile("data/config.txt"), kDefaultConfigText);
  EXPECT_EQ(run.out.find("does not exist yet"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Values updated"), std::string::npos) << run.out;
}

TEST(Startup, TheWindowSizeIsReadBeforeTheSettingsFileIsRepaired) {
  ScratchDir dir;
  std::string text = kDefaultConfigText;
  auto at = text.find("\nwidth=900");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 10, "\nwidht=1000");
  writeFile("data/config.txt", text);
  int width = 0;
  ProgramRun run = runProgram(true, [&](Display* dpy, Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, w, &a);
    width = a.width;
  });
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(width, 900);
  std::string repaired = readFile("data/config.txt");
  EXPECT_NE(repaired.find("\nwidth=1000\r\n"), std::string::npos) << repaired;
}

TEST(Startup, AFailedStepEndsWithStatusOneAndNoWindow) {
  struct Case {
    const char* removed;
  } cases[] = {{"data/icon2.png"}, {"data/fhlogo.png"}};
  for (const auto& c : cases) {
    ScratchDir dir;
    fs::remove(c.removed);
    bool sawWindow = false;
    ProgramRun run = runProgram(false, [&](Display*, Window) { sawWindow = true; });
    EXPECT_EQ(run.status, 1) << c.removed << "\n" << run.out << run.err;
    EXPECT_FALSE(run.err.empty()) << c.removed;
    EXPECT_FALSE(sawWindow);
  }
}

}  // namespace
}  // namespace qs
