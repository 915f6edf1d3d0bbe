#include "named_pipe.h"

#include <stdexcept>

#ifdef _WIN32

namespace qs::testing {

// Windows folders hold no named pipes: the tests that make one are the POSIX build's.
NamedPipe::NamedPipe(std::filesystem::path path, std::string unblock)
    : path_(std::move(path)), unblock_(std::move(unblock)) {
  throw std::runtime_error("no named pipe can be made at " + path_.string());
}

NamedPipe::~NamedPipe() = default;

}  // namespace qs::testing

#else

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <chrono>

namespace qs::testing {

NamedPipe::NamedPipe(std::filesystem::path path, std::string unblock)
    : path_(std::move(path)), unblock_(std::move(unblock)) {
  if (::mkfifo(path_.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path_.string());
  writer_ = std::thread([this] {
    // A reader that closes the pipe before the write ends makes it fail with EPIPE; the signal
    // that comes with it would end the whole test program.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    while (!done_) {
      // Succeeds only while a reader has the pipe open.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        struct stat st {};
        // A program may have replaced the pipe with a file of its own: that one is not ours.
        const bool pipe = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
        if (pipe) (void)!::write(fd, unblock_.data(), unblock_.size());
        ::close(fd);
        if (!pipe) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
}

NamedPipe::~NamedPipe() {
  done_ = true;
  writer_.join();
}

}  // namespace qs::testing

#endif
