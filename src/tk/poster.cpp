#include "tk/poster.h"

#include <tcl.h>

#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace qs::tk {
namespace {

// All allocation and freeing of Tcl events happens on the UI thread: a spare event is made
// there, handed to Tcl_ThreadQueueEvent by the poster, and replaced when it has been served.
struct PostQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> items;
  bool open = false;
  bool pending = false;  // an event is queued and not yet served
  Tcl_Event* spare = nullptr;
  Tcl_ThreadId ui{};
};

PostQueue& queue() {
  static PostQueue* q = new PostQueue;  // outlives every worker, never destroyed
  return *q;
}

Tcl_Event* newEvent();

int serve(Tcl_Event*, int) {
  PostQueue& q = queue();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(q.mutex);
    q.pending = false;
    if (!q.open) return 1;
    if (q.spare == nullptr) q.spare = newEvent();
    batch.swap(q.items);
  }
  for (auto& fn : batch) {
    try {
      fn();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "posted task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "posted task failed\n");
    }
  }
  return 1;
}

Tcl_Event* newEvent() {
  auto* ev = reinterpret_cast<Tcl_Event*>(ckalloc(sizeof(Tcl_Event)));
  ev->proc = serve;
  ev->nextPtr = nullptr;
  return ev;
}

int isOurs(Tcl_Event* ev, ClientData) { return ev->proc == serve ? 1 : 0; }

int ignore(Tcl_Event*, int) { return 1; }
int isWarmUp(Tcl_Event* ev, ClientData) { return ev->proc == ignore ? 1 : 0; }

// Tcl makes a thread's event-queue mutex on its first use; let the UI thread make it, before
// any worker exists, instead of a worker's first post.
void warmUpQueue(Tcl_ThreadId self) {
  Tcl_Event* ev = newEvent();
  ev->proc = ignore;
  Tcl_ThreadQueueEvent(self, ev, TCL_QUEUE_TAIL);
  Tcl_DeleteEvents(isWarmUp, nullptr);
}

}  // namespace

void post(std::function<void()> fn) {
  PostQueue& q = queue();
  std::lock_guard lock(q.mutex);
  if (!q.open) return;
  q.items.push_back(std::move(fn));
  if (q.pending || q.spare == nullptr) return;
  Tcl_Event* ev = q.spare;
  q.spare = nullptr;
  q.pending = true;
  Tcl_ThreadQueueEvent(q.ui, ev, TCL_QUEUE_TAIL);
  Tcl_ThreadAlert(q.ui);
}

namespace detail {

void openPosts() {
  PostQueue& q = queue();
  std::lock_guard lock(q.mutex);
  q.ui = Tcl_GetCurrentThread();
  warmUpQueue(q.ui);
  q.items.clear();
  q.pending = false;
  if (q.spare == nullptr) q.spare = newEvent();
  q.open = true;
}

void closePosts() {
  PostQueue& q = queue();
  std::deque<std::function<void()>> dropped;
  Tcl_Event* spare = nullptr;
  {
    std::lock_guard lock(q.mutex);
    if (!q.open) return;
    q.open = false;
    q.pending = false;
    dropped.swap(q.items);
    spare = std::exchange(q.spare, nullptr);
  }
  // No event is queued once the queue is closed, so this removes the last stale one.
  Tcl_DeleteEvents(isOurs, nullptr);
  if (spare != nullptr) ckfree(reinterpret_cast<char*>(spare));
}

}  // namespace detail
}  // namespace qs::tk
