// A named pipe that no one writes, for readers that must refuse it rather than wait. Should a
// reader wait for a writer all the same (the fault the tests look for), each such reader is
// given `unblock` and end-of-file at once, so that the test fails on what it read instead of
// hanging.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace qs::testing {

class NamedPipe {
 public:
  explicit NamedPipe(std::filesystem::path path, std::string unblock = {});
  ~NamedPipe();
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

 private:
  std::filesystem::path path_;
  std::string unblock_;
  std::atomic<bool> done_{false};
  std::thread writer_;
};

}  // namespace qs::testing
