// POSIX: posix_spawn into a process group of its own, the outputs drained with poll, a stop
// that kills the group and wakes the poll through a pipe of its own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/process.h"

extern char** environ;

namespace qs::platform {

namespace {

[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

std::string argumentPath(const std::string& path) { return path; }

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         std::stop_token stop) {
  int in[2], out[2], err[2], wake[2];
  if (::pipe2(in, O_CLOEXEC) != 0) throwErrno("pipe");
  Fd inR(in[0]), inW(in[1]);
  if (::pipe2(out, O_CLOEXEC) != 0) throwErrno("pipe");
  Fd outR(out[0]), outW(out[1]);
  if (::pipe2(err, O_CLOEXEC) != 0) throwErrno("pipe");
  Fd errR(err[0]), errW(err[1]);
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) throwErrno("pipe");
  Fd wakeR(wake[0]), wakeW(wake[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inR.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, outW.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, errW.get(), 2);
  // A process group of its own, so that a stop ends the program with every process it started.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc == ENOENT) throw ProgramMissing("program not found: " + program);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "start " + program);

  // The program reads no input; closing our end gives it end-of-file at once.
  inR.reset();
  inW.reset();
  outW.reset();
  errW.reset();

  ProcessResult result;
  {
    // Runs on the thread that asks for the stop, or here at once when it was asked for before.
    // The program is not reaped while the callback can run, so its group id stays its own.
    const std::stop_callback onStop(stop, [pid, &wakeW] {
      ::kill(-pid, SIGKILL);
      (void)!::write(wakeW.get(), "", 1);
    });
    pollfd fds[3] = {{outR.get(), POLLIN, 0}, {errR.get(), POLLIN, 0}, {wakeR.get(), POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buffer[4096];
    while (open > 0 && fds[2].revents == 0) {
      if (::poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int k = 0; k < 2; ++k) {
        if (fds[k].fd < 0 || fds[k].revents == 0) continue;
        const ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
        if (got > 0) {
          sinks[k]->append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          fds[k].fd = -1;
          --open;
        }
      }
    }
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
      if (errno != EINTR) throwErrno("waitid");
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throwErrno("waitpid");
  }
  if (stop.stop_requested()) throw ProcessStopped("program stopped: " + program);
  result.exited = WIFEXITED(status);
  result.exitCode = result.exited ? WEXITSTATUS(status) : 0;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

}  // namespace qs::platform
