// Posting work from worker threads to the user-interface thread. Every change a worker makes
// to a widget goes through here: the callables run on the UI thread, in posting order, while
// its event loop (or an `update`) runs.
//
//   std::thread worker([] {
//     auto text = slowWork();
//     qs::tk::post([text] { statusLabel.configure("-text", text); });
//   });
//
// A post never blocks on the UI thread. Posts made when no event loop will run them any more
// (before `Tk` is built, after `mainloop` has returned, after `Tk` is gone) are dropped.
#pragma once

#include <functional>

namespace qs::tk {

// Thread-safe. An exception thrown by `fn` is printed to stderr and ends `fn` only.
void post(std::function<void()> fn);

namespace detail {
// Called by `Tk` on the UI thread: open at construction, close when the loop ends.
void openPosts();
void closePosts();
}  // namespace detail

}  // namespace qs::tk
