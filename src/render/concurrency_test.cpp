// Renders running while the settings are pushed and colours are converted on other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "render_test_util.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

// Three render threads, a colour-converting thread and this thread, which pushes settings, share
// one IC; each render thread writes its own output name.
TEST(RenderConcurrency, PushesDuringRendersAndConcurrentRequests) {
  testing::RendererEnv env({{"x", std::int64_t{2}}, {"y", std::int64_t{2}}});
  env.makeRenderer();
  writePng("shot.png", testing::patternImage(160, 60, 3));
  fs::create_directory("out");
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  // Every status message counts as a failure, so the renders must post none; the counter is atomic
  // because the callback may run on a render thread.
  IC->setStatusLine([&](const std::string&) { ++failures; });

  ::testing::internal::CaptureStdout();
  std::vector<std::thread> renders;
  for (int t = 0; t < 3; ++t) {
    renders.emplace_back([t] {
      const TagTable tags = testing::tagsFromText("Push me " + std::to_string(t) + "\nagain", "3ffe3f",
                                                  t == 1   ? "underline"
                                                  : t == 2 ? "bold"
                                                           : "");
      for (int i = 0; i < 6; ++i) {
        // A new event for each render, because a CompletionEvent is never cleared once set.
        CompletionEvent ev;
        IC->make(tags, "shot.png", "out/", "r" + std::to_string(t), false, ev);
        EXPECT_TRUE(ev.isSet());
        ev.reported();  // lets a failure text out
      }
    });
  }
  std::thread colours([&] {
    for (int i = 0; !done; ++i) IC->hextodec("0000" + std::to_string(10 + i % 80));
  });
  for (int i = 0; i < 8; ++i) {
    config->set("fontsize", std::int64_t{20 + i % 3 * 5});
    config->set("x", std::int64_t{i});
    config->set("linespacing", std::int64_t{i});
    IC->updateValues();
    const auto s = IC->settings();
    // Only this thread pushes, so the snapshot must agree with the push just made.
    EXPECT_EQ(s->maxlen, s->xmax - s->x);
    EXPECT_EQ(s->yshift, IC->height + s->linespacing);
  }
  // Renders are joined before done is set, so conversions can overlap them to the end; joining
  // colours before setting done would wait forever.
  for (auto& r : renders) r.join();
  done = true;
  colours.join();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(failures, 0);
  for (int t = 0; t < 3; ++t) EXPECT_NO_THROW(readImage("out/r" + std::to_string(t) + ".png"));
}

}  // namespace
}  // namespace qs
