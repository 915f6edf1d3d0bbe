#include "recognition/ocr_engine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "imageio/image.h"
#include "recognition/prepare.h"
#include "settings/text_file.h"

extern char** environ;

namespace qs::recognition {

namespace fs = std::filesystem;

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

// The output base: a file made with mkstemp in the temporary folder. Everything whose name
// starts with it (the engine's .txt, the prepared image) is removed on destruction.
class TempBase {
 public:
  TempBase() {
    std::string pattern = (fs::temp_directory_path() / "tess_XXXXXX").string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) throwErrno("mkstemp " + pattern);
    ::close(fd);
    path_ = pattern;
  }
  ~TempBase() {
    const fs::path base(path_);
    const std::string prefix = base.filename().string();
    std::error_code ec;
    for (fs::directory_iterator it(base.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().rfind(prefix, 0) == 0) {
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
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throwErrno("create " + name);
    ::close(fd);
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
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("engine output missing: " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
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
  // A process group of its own, so that a stop ends the engine with every process it started.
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
  if (rc == ENOENT) throw EngineMissing("OCR engine not found: " + program);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "start " + program);

  // The engine reads no input; closing our end gives it end-of-file at once.
  inR.reset();
  inW.reset();
  outW.reset();
  errW.reset();

  ProcessResult result;
  {
    // Runs on the thread that asks for the stop, or here at once when it was asked for before.
    // The engine is not reaped while the callback can run, so its group id stays its own.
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
  while (::waitpid(pid, &result.status, 0) < 0) {
    if (errno != EINTR) throwErrno("waitpid");
  }
  if (stop.stop_requested()) throw EngineStopped("OCR engine stopped");
  return result;
}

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

  std::vector<std::string> args = {fs::absolute(prepared).lexically_normal().string(), base.path(), "-l",
                                   language};
  for (auto& w : splitWords(extraArgs)) args.push_back(std::move(w));
  args.push_back("txt");

  const ProcessResult run = runProgram(program, args, stop);
  if (WIFSIGNALED(run.status)) {
    throw EngineFailure("OCR engine killed by signal " + std::to_string(WTERMSIG(run.status)));
  }
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
    throw EngineFailure("OCR engine exited with status " + std::to_string(WEXITSTATUS(run.status)));
  }
  std::string text = readWhole(output);
  if (!textfile::isValidUtf8(text)) throw EngineOutputError("OCR engine output is not UTF-8");
  // No chat text holds a NUL, and the toolkit's text would end at one.
  std::erase(text, '\0');
  return text;
}

}  // namespace qs::recognition
