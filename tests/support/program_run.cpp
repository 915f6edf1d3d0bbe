/*
 * Starts a program with its output sent to files, then polls in one loop for its exit, the time
 * limit and its window. The X calls go through a connection that runProgram opens itself, lends to
 * onWindow and closes before it reads the output files. The window search walks the tree down from
 * the root window, and findShownWindow offers the same search to callers that hold a display.
 */
#include "program_run.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "scratch_dir.h"

extern char** environ;

namespace qs::testing {
namespace {

// Finds a shown window by its title below `w` (the toolkit names its window before it maps it).
std::optional<Window> findWindow(Display* dpy, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(dpy, w, &name) && name) {
    const bool match = title == name;
    XFree(name);
    XWindowAttributes a{};
    // A title match that is not viewable does not end the search: it goes on into the window's
    // children, and the caller's loop goes on to its siblings.
    if (match && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable) return w;
  }
  Window rootWin, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, w, &rootWin, &parent, &kids, &n)) return std::nullopt;
  std::optional<Window> found;
  // Depth first, stopping at the first match. The list of children belongs to Xlib's caller, so it
  // is freed below whether or not one matched.
  for (unsigned i = 0; i < n && !found; ++i) found = findWindow(dpy, kids[i], title);
  if (kids) XFree(kids);
  return found;
}

void closeWindow(Display* dpy, Window w) {
  XEvent ev{};
  // Asks the program to close its window by itself, so that its own shutdown code runs; destroying
  // the window from here would skip that.
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, w, False, NoEventMask, &ev);
  // Without the flush the message could stay in Xlib's buffer, since runProgram's loop makes no
  // more X calls once the window has been seen.
  XFlush(dpy);
}

}  // namespace

std::optional<unsigned long> findShownWindow(void* display, const std::string& title) {
  auto* dpy = static_cast<Display*>(display);
  return findWindow(dpy, DefaultRootWindow(dpy), title);
}

ProgramRun runProgram(const std::string& exe, const std::string& title, bool closeIt,
                      const std::function<void(void*, std::uintptr_t)>& onWindow, int timeLimitSeconds) {
  ProgramRun run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The names are relative and opened in the child, so the files land in the working directory,
  // where readFile looks for them at the end.
  posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // Leaves status at -1 and the texts empty; the output files are not read, as they may not exist.
  if (spawned != 0) return run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
  Display* dpy = XOpenDisplay(nullptr);
  // Windows come and go while the tree is walked; a vanished one is no failure of the test.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  if (dpy) {
    run.screenWidth = DisplayWidth(dpy, DefaultScreen(dpy));
    run.screenHeight = DisplayHeight(dpy, DefaultScreen(dpy));
  }
  int status = 0;
  while (true) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // The status stays -1 here, which tells a timeout from an exit. The second waitpid reaps the
      // killed child so that no zombie is left.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    // Handled once per run. onWindow runs on this thread, so the time it takes counts towards the
    // deadline, which is not checked until it returns.
    if (!run.sawWindow && dpy) {
      if (auto w = findWindow(dpy, DefaultRootWindow(dpy), title)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it reach the event loop
        XWindowAttributes a{};
        if (XGetWindowAttributes(dpy, *w, &a)) {
          run.width = a.width;
          run.height = a.height;
        }
        if (onWindow) onWindow(dpy, *w);
        if (closeIt) closeWindow(dpy, *w);
        run.sawWindow = true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (dpy) XCloseDisplay(dpy);
  run.out = readFile("stdout.txt");
  run.err = readFile("stderr.txt");
  return run;
}

}  // namespace qs::testing
