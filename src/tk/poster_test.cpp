#include "tk/poster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "tk/tk.h"

namespace qs::tk {
namespace {

// Runs the event loop until `done` holds or a few seconds pass.
template <class Pred>
bool pumpUntil(Pred done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < end) {
    update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

TEST(Poster, RunsOnTheUiThreadInPostingOrder) {
  Tk app;
  const auto ui = std::this_thread::get_id();
  constexpr int kThreads = 4, kPosts = 500;
  std::vector<std::pair<int, int>> seen;  // touched on the UI thread only
  bool offThread = false;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        post([&, t, i] {
          if (std::this_thread::get_id() != ui) offThread = true;
          seen.emplace_back(t, i);
        });
      }
    });
  }
  EXPECT_TRUE(pumpUntil([&] { return seen.size() == kThreads * kPosts; }));
  for (auto& w : workers) w.join();
  EXPECT_FALSE(offThread);
  std::map<int, int> next;
  for (auto [t, i] : seen) EXPECT_EQ(i, next[t]++) << "thread " << t;
}

TEST(Poster, PostsFromTheUiThreadAlsoKeepTheirOrder) {
  Tk app;
  std::vector<int> order;
  for (int i = 0; i < 50; ++i) post([&order, i] { order.push_back(i); });
  EXPECT_TRUE(pumpUntil([&] { return order.size() == 50; }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(Poster, AFailingPostEndsOnlyItself) {
  Tk app;
  int after = 0;
  ::testing::internal::CaptureStderr();
  post([] { throw std::runtime_error("posted failure"); });
  post([&] { ++after; });
  EXPECT_TRUE(pumpUntil([&] { return after == 1; }));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("posted failure"), std::string::npos);
}

TEST(Poster, PostsAfterTheLoopEndedAreDroppedWithoutBlocking) {
  std::atomic<bool> stop{false};
  std::atomic<long> posted{0};
  std::atomic<int> ran{0};
  std::vector<std::thread> workers;
  {
    Tk app;
    for (int t = 0; t < 3; ++t) {
      workers.emplace_back([&] {
        while (!stop) {
          post([&] { ++ran; });
          ++posted;
        }
      });
    }
    // Let some posts run, then close the root window from inside the loop.
    post([&] { app.destroy(); });
    app.mainloop();
    int ranAtEnd = ran;
    // The workers keep posting into the closed queue; nothing of it runs.
    auto before = posted.load();
    while (posted < before + 1000) std::this_thread::yield();
    for (int i = 0; i < 10; ++i) update();
    EXPECT_EQ(ran.load(), ranAtEnd);
  }
  // And after the toolkit is gone entirely.
  auto before = posted.load();
  while (posted < before + 1000) std::this_thread::yield();
  stop = true;
  for (auto& w : workers) w.join();
  // A later toolkit does not receive the dropped posts either.
  Tk again;
  int ranNow = ran;
  update();
  EXPECT_EQ(ran.load(), ranNow);
}

TEST(Poster, PostingBeforeTheToolkitExistsIsDropped) {
  int ran = 0;
  post([&] { ++ran; });
  Tk app;
  update();
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace qs::tk
