// One image request with 15 chat rows (one wrapping twice) on a game-like screenshot, PNG and
// JPEG input. At 1920x1080, median of 15 runs: the steps decode, layout+draw, watermark and
// encode+write at each encoder thread count asked for, and the whole make. At 7680x4320, one
// request a thread count, each in a fresh process: the steps and the request's peak memory.
//   build/dev/bench/render_bench [threads...]    (0 is the encoder's own choice; default 1 4 8 0)
// Runs in a temporary folder holding a copy of data/; prints figures, asserts nothing.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "imageio/codec_internal.h"
#include "imageio/image.h"
#include "render/image_creation.h"
#include "settings/config.h"
#include "settings/storage.h"

namespace {

using qs::bench::libpngEncode;
using qs::bench::median;
using qs::bench::ms;
using qs::bench::Quiet;
using qs::bench::writeJpeg;

namespace fs = std::filesystem;
using qs::Image;
constexpr int kRuns = 15;

// A game-like screenshot: sky gradient, blocky ground of noisy 16-pixel texels shaded by
// distance with per-pixel jitter, and a flat hotbar, so that it compresses about like a real
// one (a few megabytes as PNG) rather than like a gradient. `scale` times 1920x1080: the
// scene grows, the per-pixel jitter stays.
Image scene(int scale = 1) {
  Image im{1920 * scale, 1080 * scale, 3, std::vector<std::uint8_t>(1920u * 1080u * 3u * scale * scale)};
  std::uint32_t seed = 12345;
  auto rnd = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 24;
  };
  std::vector<std::uint8_t> noise(64 * 64);
  for (auto& n : noise) n = static_cast<std::uint8_t>(rnd() % 40);
  for (int y = 0; y < im.height; ++y) {
    for (int x = 0; x < im.width; ++x) {
      const int sx = x / scale, sy = y / scale;
      std::uint8_t* p = im.row(y) + x * 3;
      if (sy < 430) {
        p[0] = static_cast<std::uint8_t>(120 + sy / 8);
        p[1] = static_cast<std::uint8_t>(160 + sy / 10);
        p[2] = 250;
        continue;
      }
      const int depth = sy - 420;
      const int tx = (sx - 960) * 64 / depth + 4096, ty = 40000 / depth;
      const int block = ((tx / 16) * 7 + (ty / 16) * 13) % 4;
      const int n = noise[(ty % 64) * 64 + (tx % 64)];
      const int shade = std::min(255, 120 + depth / 4);
      const int base[4][3] = {{95, 159, 53}, {134, 96, 67}, {125, 125, 125}, {200, 190, 140}};
      for (int c = 0; c < 3; ++c)
        // Lighting and sampling jitter: real screenshots are never clean at the pixel level.
        p[c] = static_cast<std::uint8_t>(
            std::min(255, (base[block][c] + n + static_cast<int>(rnd() % 9)) * shade / 255));
    }
  }
  for (int y = 1000 * scale; y < 1060 * scale; ++y)
    for (int x = 660 * scale; x < 1260 * scale; ++x) {
      std::uint8_t* p = im.row(y) + x * 3;
      const int sx = x / scale, sy = y / scale;
      const bool edge = (sx - 660) % 66 < 3 || sy < 1003 || sy > 1056;
      p[0] = p[1] = p[2] = edge ? 30 : 90;
    }
  return im;
}

qs::TagTable chat() {
  const char* colors[] = {"fefe3f", "ffffff", "3ffefe", "fe3f3f", "d9a334"};
  const char* lines[] = {
      "[Guard] Tovrik: Halt! Who goes there?", "Mira: Just a traveller, nothing to see here",
      "* Mira shows the seal of the northern guild",
      "[Guard] Tovrik: Fine. Pass, but keep your blade sheathed inside the walls.", "Mira: Thank you, sir.",
      // Wraps twice at the default right limit.
      "[Herald] The council of Fernhollow announces that the market square will be closed for the "
      "whole of the coming week while the new fountain is built, and that every merchant must move "
      "their stall to the eastern gate until the works are finished, by order of the council",
      "Stranger: мы встретимся у старого моста на рассвете", "Mira: Кто ты такой?", "Stranger: Друг.",
      "* The bell of the old tower rings three times", "[Guard] Tovrik: Move along, the gate closes at dusk.",
      "Mira: Understood.", "Stranger whispers: bring the map", "* Mira nods silently",
      "[Guard] Tovrik: Next!"};
  qs::TagTable tags;
  int i = 0;
  for (const char* line : lines) {
    tags.emplace_back();
    const std::string text = line;
    const std::string feature = i == 2 ? "italic" : i == 9 ? "underline" : i == 0 ? "bold" : "";
    for (std::size_t k = 0; k < text.size();) {
      const unsigned char c = static_cast<unsigned char>(text[k]);
      const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      tags.back().push_back({text.substr(k, len), colors[i % 5], feature});
      k += len;
    }
    ++i;
  }
  return tags;
}

struct Steps {
  double decode = 0, draw = 0, watermark = 0, encode = 0;
  double encodeCpu = 0;  // of all the encoder's threads: its work, whatever the machine's load
  std::size_t imageBytes = 0;
};

// The steps of make, timed one by one, with the encoder on `threads`.
Steps request(const std::string& input, const qs::TagTable& tags, int threads) {
  Steps s;
  const auto t0 = std::chrono::steady_clock::now();
  Image img = qs::readImage(input);
  const auto t1 = std::chrono::steady_clock::now();
  std::string advances;
  qs::IC->drawText(img, tags, *qs::IC->settings(), advances);
  const auto t2 = std::chrono::steady_clock::now();
  qs::IC->pasteWatermark(img);
  const auto t3 = std::chrono::steady_clock::now();
  const double cpu = qs::bench::processCpuMs();
  qs::imageio::writePng("out/steps.png", img, {.threads = threads});
  s.encodeCpu = qs::bench::processCpuMs() - cpu;
  const auto t4 = std::chrono::steady_clock::now();
  s.decode = ms(t1 - t0);
  s.draw = ms(t2 - t1);
  s.watermark = ms(t3 - t2);
  s.encode = ms(t4 - t3);
  s.imageBytes = img.pixels.size();
  return s;
}

void printSteps(const std::string& label, int threads, const Steps& s) {
  std::printf(
      "%-8s threads %-4s decode %6.1f  layout+draw %5.2f  watermark %5.2f  encode+write %6.1f (CPU %6.1f) ms",
      label.c_str(), qs::bench::threadsName(threads).c_str(), s.decode, s.draw, s.watermark, s.encode,
      s.encodeCpu);
}

void run(const std::string& label, const std::string& input, const qs::TagTable& tags,
         const std::vector<int>& threadCounts) {
  for (const int threads : threadCounts) {
    std::vector<double> decode, draw, watermark, encode, encodeCpu, sum;
    {
      Quiet quiet;
      for (int r = 0; r < kRuns; ++r) {
        const Steps s = request(input, tags, threads);
        decode.push_back(s.decode);
        draw.push_back(s.draw);
        watermark.push_back(s.watermark);
        encode.push_back(s.encode);
        encodeCpu.push_back(s.encodeCpu);
        sum.push_back(s.decode + s.draw + s.watermark + s.encode);
      }
    }
    printSteps(label, threads,
               {median(decode), median(draw), median(watermark), median(encode), median(encodeCpu), 0});
    std::printf("  (sum %.1f)\n", median(sum));
  }
  std::vector<double> total;
  {
    Quiet quiet;
    for (int r = 0; r < kRuns; ++r) {
      qs::CompletionEvent ev;
      const auto m0 = std::chrono::steady_clock::now();
      qs::IC->make(tags, input, "out/", "made", false, ev);
      total.push_back(ms(std::chrono::steady_clock::now() - m0));
    }
  }
  const std::size_t made = static_cast<std::size_t>(fs::file_size("out/made.png"));
  const std::size_t reference = libpngEncode(qs::readImage("out/made.png")).size();
  std::printf(
      "%-8s make total %6.1f ms (encoder threads auto)  output %zu bytes (libpng level 6: %zu, %+.1f %%)\n",
      label.c_str(), median(total), made, reference,
      100.0 * (static_cast<double>(made) / static_cast<double>(reference) - 1.0));
}

void makeRenderer() {
  Quiet quiet;
  qs::storage_file = std::make_unique<qs::Storage>();
  qs::config = std::make_unique<qs::Config>();
  qs::IC = std::make_unique<qs::ImageCreation>();
}

void dropRenderer() {
  qs::IC.reset();
  qs::config.reset();
  qs::storage_file.reset();
}

// In a fresh process (see runSelf): one request, its steps and its peak memory above what
// the process held before it.
int peakRun(const std::string& label, const std::string& input, int threads) {
  makeRenderer();
  const qs::TagTable tags = chat();
  {
    // Warm glyph caches, as in every request but a session's first.
    Image small = scene();
    std::string advances;
    qs::IC->drawText(small, tags, *qs::IC->settings(), advances);
  }
  qs::bench::resetPeakResident();
  const std::size_t before = qs::bench::residentBytes();
  Steps s;
  {
    Quiet quiet;
    s = request(input, tags, threads);
  }
  const double peak = double(qs::bench::peakResidentBytes() - before);
  printSteps(label, threads, s);
  std::printf("  peak %6.1f MB, %.2f x the image\n", peak / 1e6, peak / double(s.imageBytes));
  dropRenderer();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--peak") return peakRun(argv[2], argv[3], std::atoi(argv[4]));
  std::vector<int> threadCounts;
  for (int i = 1; i < argc; ++i) threadCounts.push_back(std::atoi(argv[i]));
  if (threadCounts.empty()) threadCounts = {1, 4, 8, 0};

  const fs::path source = fs::path(QS_SOURCE_DIR);
  std::string tmpl = (fs::temp_directory_path() / "quillsnap-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path dir = tmpl;
  fs::create_directories(dir / "data");
  for (const char* f : {"minecraft.ttf", "minecraftbold.ttf", "minecraftitalic.ttf", "fhlogo.png"})
    fs::copy(source / "data" / f, dir / "data" / f);
  fs::current_path(dir);
  fs::create_directory("out");
  makeRenderer();

  const Image shot = scene();
  qs::writePng("shot.png", shot);
  writeJpeg("shot.jpg", shot);
  const qs::TagTable tags = chat();

  {
    // The first drawing fills the glyph caches.
    Image img = qs::readImage("shot.png");
    std::string advances;
    const auto t0 = std::chrono::steady_clock::now();
    qs::IC->drawText(img, tags, *qs::IC->settings(), advances);
    std::printf("cold layout+draw (empty glyph caches) %.2f ms\n", ms(std::chrono::steady_clock::now() - t0));
  }
  std::printf("median of %d runs, 1920x1080, %zu chat rows; encoder threads auto: %d\n", kRuns, tags.size(),
              qs::imageio::defaultEncodeThreads());
  run("PNG in", "shot.png", tags, threadCounts);
  run("JPEG in", "shot.jpg", tags, threadCounts);

  {
    // libpng writes the big PNG, so that every version of the encoder reads the same file.
    const Image big = scene(4);
    const std::vector<std::uint8_t> png = libpngEncode(big);
    std::FILE* f = std::fopen("shot8k.png", "wb");
    if (f == nullptr || std::fwrite(png.data(), 1, png.size(), f) != png.size()) return 1;
    std::fclose(f);
    writeJpeg("shot8k.jpg", big);
  }
  std::printf(
      "\none request at 7680x4320 in a fresh process each; peak: memory above the process's before it\n");
  for (const auto& [label, input] : {std::pair{"PNG in", "shot8k.png"}, std::pair{"JPEG in", "shot8k.jpg"}}) {
    for (const int threads : threadCounts) {
      qs::bench::runSelf({"--peak", label, input, std::to_string(threads)});
    }
  }

  dropRenderer();
  fs::current_path(source);
  fs::remove_all(dir);
  return 0;
}
