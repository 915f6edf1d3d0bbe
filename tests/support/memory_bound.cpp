/*
 * Runs a test body in a forked child under an address space limit and passes its result back as an
 * exit status; the Windows build calls the body directly instead.
 */
#include "memory_bound.h"

#include <cstdio>

#ifdef _WIN32

namespace qs::testing {

// Windows has no fork: the body runs here, without the bound, as in the sanitizer builds.
bool addressSpaceBoundIsOff() { return true; }

int runWithinAddressSpace(std::uint64_t, const std::function<int()>& body) { return body(); }

}  // namespace qs::testing

#else

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qs::testing {

bool addressSpaceBoundIsOff() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

int runWithinAddressSpace(std::uint64_t bytes, const std::function<int()>& body) {
  // Text still buffered at the fork would exist in both processes, and the child's freopen would
  // flush its copy to the real output a second time.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (!addressSpaceBoundIsOff()) {
      const rlimit limit{bytes, bytes};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    }
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(125);
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  // An exit status keeps the low 8 bits of what the body returned: 256 comes back as 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qs::testing

#endif
