// The editor's image request on a 1920x1080 screenshot with 15 chat lines: time from pressing
// "Создать" to the saved file (the request's completion event), next to the renderer's own
// make on the same tag table; median of 15 runs each.
//   xvfb-run -a build/dev/bench/editor_bench
// Runs in a temporary folder holding a copy of data/; prints figures, asserts nothing.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "editor/text_editing.h"
#include "imageio/image.h"
#include "render/image_creation.h"
#include "settings/config.h"
#include "settings/storage.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/root.h"
#include "tk/tk.h"

namespace {

using qs::bench::median;
using qs::bench::ms;
using qs::bench::Quiet;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kRuns = 15;

}  // namespace

int main() {
  // The process id in the name keeps simultaneous runs apart.
  const fs::path dir = fs::temp_directory_path() / ("quillsnap-editor-bench-" + std::to_string(getpid()));
  fs::create_directories(dir / "out");
  fs::copy(fs::path(QS_SOURCE_DIR) / "data", dir / "data", fs::copy_options::recursive);
  // Saved settings copied along with data/ are dropped, so the figures do not depend on how the
  // source folder's copy was last used.
  fs::remove(dir / "data" / "config.txt");
  fs::remove(dir / "data" / "storage.txt");
  // Relative paths such as "data/icon.png" below now lead into the copy.
  fs::current_path(dir);

  // A screenshot with some texture, as a real one has.
  qs::Image shot{1920, 1080, 3, std::vector<std::uint8_t>(1920 * 1080 * 3)};
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      std::uint8_t* p = shot.row(y) + 3 * x;
      // Red and green run from 0 to 255 across and down the picture; the exclusive or in blue
      // changes from pixel to pixel, so the image is not just smooth gradients.
      p[0] = static_cast<std::uint8_t>(x * 255 / 1919);
      p[1] = static_cast<std::uint8_t>(y * 255 / 1079);
      p[2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
    }
  qs::writePng((dir / "shot.png").string(), shot);

  // Milliseconds per run. A press lies inside its request, as both start from the same t0; worker
  // is the renderer's make again, with a thread started and joined around it.
  std::vector<double> request, renderer, press, worker;
  {
    // The scope ends before the figures are printed, which would otherwise be silenced too.
    Quiet quiet;
    qs::storage_file = std::make_unique<qs::Storage>();
    qs::config = std::make_unique<qs::Config>();
    qs::config->set("lightOverwriting", true);
    qs::IC = std::make_unique<qs::ImageCreation>();
    auto app =
        std::make_unique<qs::App>("Quillsnap 0.81 by Tovrik", std::make_pair(900, 700), "data/icon.png");
    qs::root = app.get();
    qs::TextEditing* te = app->TE.get();
    te->updateValues();

    std::string text;
    for (int i = 0; i < 15; ++i) {
      // The break goes between lines, so the text has exactly 15 lines and no empty last one.
      if (i) text += "\n";
      text += "Player" + std::to_string(i) + ": Привет, это строка номер " + std::to_string(i) + " с цветами";
    }
    te->replaceText(text);
    te->rename();
    te->tag("§c");
    te->rename();
    te->inputText.invoke("tag", "add", "sel", "3.0", "5.end");
    te->tag("§l");
    te->inputText.invoke("tag", "remove", "sel", "1.0", "end");
    app->MW->inputfile = (dir / "shot.png").string();
    // The path is a plain string and carries its own closing slash.
    te->outputPath = (dir / "out").string() + "/";
    te->outputNameText.invoke("replace", "1.0", "end", "bench");

    for (int run = 0; run < kRuns; ++run) {
      auto t0 = Clock::now();
      // Tk's invoke runs the button's command before returning, so the next reading is the
      // handler's time alone, without the work that goes on after it.
      te->createButton.invoke("invoke");
      press.push_back(ms(Clock::now() - t0));
      auto event = te->ev1;
      event->wait();
      request.push_back(ms(Clock::now() - t0));
      // After the clock is read: the workers end and pending Tk events are handled here, so that
      // leftovers of one run do not slow the next.
      te->joinWorkers();
      qs::tk::update();
    }

    // Works on a copy, leaving the editor's table alone, and gives cells without a colour white
    // before the renderer gets them directly.
    qs::TagTable tags = te->tags;
    for (auto& row : tags)
      for (auto& cell : row)
        if (cell.color.empty()) cell.color = "ffffff";
    for (int run = 0; run < kRuns; ++run) {
      // A new event for each call, so none starts out already completed.
      qs::CompletionEvent ev;
      auto t0 = Clock::now();
      qs::IC->make(tags, (dir / "shot.png").string(), te->outputPath, "bench", false, ev);
      renderer.push_back(ms(Clock::now() - t0));
      // The same on a fresh thread, as the render worker runs it.
      qs::CompletionEvent ev2;
      // The clock starts before the thread exists and stops after the join, so the cost of both is
      // included.
      auto t1 = Clock::now();
      std::thread([&] {
        qs::IC->make(tags, (dir / "shot.png").string(), te->outputPath, "bench", false, ev2);
      }).join();
      worker.push_back(ms(Clock::now() - t1));
    }
    // The plain pointer is cleared before its App is destroyed; the rest then goes in the reverse
    // of the order it was made.
    qs::root = nullptr;
    app.reset();
    qs::IC.reset();
    qs::config.reset();
    qs::storage_file.reset();
  }
  // Leaves the folder before deleting it.
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);

  // The editor's share is the difference of two medians, not a median of differences: 50 ms and 45
  // ms give 5 ms. Noise can make it negative when the two are close.
  double a = median(request), b = median(renderer);
  std::printf("1920x1080 PNG, 15 chat lines, median of %d runs\n", kRuns);
  std::printf("  \"Создать\" to saved file: %8.2f ms\n", a);
  std::printf("  renderer make alone:      %8.2f ms\n", b);
  std::printf("  renderer make on a thread: %7.2f ms\n", median(worker));
  std::printf("  the press's own handler:  %8.2f ms\n", median(press));
  std::printf("  editor's share:           %8.2f ms\n", a - b);
  return 0;
}
