// Start-up to the first idle event loop, in this process: storage_file, config, IC and root are
// built as the program builds them, then the loop runs until it is idle. Prints each run and the
// median in milliseconds. Runs in a temporary copy of data/. Usage: startup_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "render/image_creation.h"
#include "settings/config.h"
#include "settings/storage.h"
#include "shell/app.h"
#include "shell/keys.h"
#include "tk/tk.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  char tmpl[] = "/tmp/quillsnap-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  fs::path dir = tmpl;
  fs::copy(fs::path(QS_SOURCE_DIR) / "data", dir / "data", fs::copy_options::recursive);
  fs::remove(dir / "data" / "config.txt");
  fs::remove(dir / "data" / "storage.txt");
  fs::current_path(dir);
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    qs::storage_file = std::make_unique<qs::Storage>();
    qs::config = std::make_unique<qs::Config>();
    qs::IC = std::make_unique<qs::ImageCreation>();
    auto app = std::make_unique<qs::App>("Quillsnap 0.81 by Tovrik",
                                         std::make_pair(static_cast<int>(qs::config->gvInt("width")),
                                                        static_cast<int>(qs::config->gvInt("height"))),
                                         "data/icon.png");
    qs::root = app.get();
    auto keys = qs::bindKeys();
    qs::tk::update();  // returns once the loop has nothing left but to wait
    auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    keys.clear();
    qs::root = nullptr;
    app.reset();
    qs::IC.reset();
    qs::config.reset();
    qs::storage_file.reset();
  }
  fs::current_path("/");
  fs::remove_all(dir);
  for (double m : ms) std::fprintf(stderr, "run: %.1f ms\n", m);
  std::sort(ms.begin(), ms.end());
  std::printf("start-up to first idle: median %.1f ms over %d runs (min %.1f, max %.1f)\n", ms[ms.size() / 2],
              runs, ms.front(), ms.back());
  return 0;
}
