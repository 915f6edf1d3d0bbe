// The completion event of one image request: set once by the renderer, waited on by the
// editor's status worker, which then reports the completion on the status line. A failed render
// hands its failure text over with the event, to be posted only once that report is: so the
// failure text follows the report however the two threads are scheduled.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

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
  // Sets the event for a render that failed; then posts the failure text. It runs in
  // reported(), or here at once when the report is out already.
  void fail(std::function<void()> then) {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
      if (!reported_) {
        pending_.push_back(std::move(then));
        then = nullptr;
      }
    }
    cv_.notify_all();
    if (then) then();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return set_; });
  }
  bool isSet() const {
    std::lock_guard lock(mutex_);
    return set_;
  }
  // Called by the waiter once its report of the completion is posted: what a failed render
  // handed over follows now, on this thread.
  void reported() {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard lock(mutex_);
      reported_ = true;
      due.swap(pending_);
    }
    for (auto& then : due) then();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
  bool reported_ = false;
  std::vector<std::function<void()>> pending_;
};

}  // namespace qs
