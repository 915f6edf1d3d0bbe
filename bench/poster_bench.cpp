// Latency of a worker's post to the user-interface thread: a worker posts a time-stamped task
// every millisecond while the event loop runs; prints the median and the 95th percentile.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "tk/poster.h"
#include "tk/tk.h"

namespace {
std::vector<double> latencies;  // microseconds; touched on the UI thread only
}

int main() {
  using Clock = std::chrono::steady_clock;
  constexpr int kPosts = 500;
  qs::tk::Tk app;
  std::thread worker([] {
    for (int i = 0; i < kPosts; ++i) {
      auto sent = Clock::now();
      qs::tk::post([sent] {
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    qs::tk::post([] { qs::tk::call("destroy", "."); });
  });
  app.mainloop();
  worker.join();
  std::sort(latencies.begin(), latencies.end());
  if (latencies.empty()) return 1;
  std::printf("post to run: median %.1f us, 95th percentile %.1f us over %zu posts\n",
              latencies[latencies.size() / 2], latencies[latencies.size() * 95 / 100], latencies.size());
  return 0;
}
