// The completion event of one image request: set once by the renderer, waited on by the
// editor's status worker.
#pragma once

#include <condition_variable>
#include <mutex>

namespace qs {

class CompletionEvent {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return set_; });
  }
  bool isSet() const {
    std::lock_guard lock(mutex_);
    return set_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace qs
