/*
 * Forks a child that runs the save under a file size limit of 64 bytes, and reads from its wait
 * status which signal, if any, ended it.
 */
#include "killed_save.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace qs::testing {

int killedDuringSave(const std::function<void()>& save) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    const rlimit noCore{0, 0};
    const rlimit tiny{64, 64};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    // If the signal were inherited as ignored, the write would fail with EFBIG and the child would
    // live on.
    std::signal(SIGXFSZ, SIG_DFL);
    try {
      save();
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace qs::testing
