// One image request on a 1920x1080 screenshot with 15 chat rows (one wrapping twice), PNG and
// JPEG input: decode, layout+draw, watermark, encode and the whole make, median of 15 runs.
//   build/dev/bench/render_bench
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
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "bench_util.h"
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
// one (a few megabytes as PNG) rather than like a gradient.
Image scene() {
  Image im{1920, 1080, 3, std::vector<std::uint8_t>(1920u * 1080u * 3u)};
  std::uint32_t seed = 12345;
  auto rnd = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 24;
  };
  std::vector<std::uint8_t> noise(64 * 64);
  for (auto& n : noise) n = static_cast<std::uint8_t>(rnd() % 40);
  for (int y = 0; y < im.height; ++y) {
    for (int x = 0; x < im.width; ++x) {
      std::uint8_t* p = im.row(y) + x * 3;
      if (y < 430) {
        p[0] = static_cast<std::uint8_t>(120 + y / 8);
        p[1] = static_cast<std::uint8_t>(160 + y / 10);
        p[2] = 250;
        continue;
      }
      const int depth = y - 420;
      const int tx = (x - 960) * 64 / depth + 4096, ty = 40000 / depth;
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
  for (int y = 1000; y < 1060; ++y)
    for (int x = 660; x < 1260; ++x) {
      std::uint8_t* p = im.row(y) + x * 3;
      const bool edge = (x - 660) % 66 < 3 || y < 1003 || y > 1056;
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

void run(const std::string& label, const std::string& input, const qs::TagTable& tags) {
  std::vector<double> decode, draw, watermark, encode, total;
  {
    Quiet quiet;
    for (int r = 0; r < kRuns; ++r) {
      auto t0 = std::chrono::steady_clock::now();
      Image img = qs::readImage(input);
      auto t1 = std::chrono::steady_clock::now();
      std::string advances;
      qs::IC->drawText(img, tags, *qs::IC->settings(), advances);
      auto t2 = std::chrono::steady_clock::now();
      qs::IC->pasteWatermark(img);
      auto t3 = std::chrono::steady_clock::now();
      qs::writePng("out/steps.png", img);
      auto t4 = std::chrono::steady_clock::now();
      decode.push_back(ms(t1 - t0));
      draw.push_back(ms(t2 - t1));
      watermark.push_back(ms(t3 - t2));
      encode.push_back(ms(t4 - t3));

      qs::CompletionEvent ev;
      auto m0 = std::chrono::steady_clock::now();
      qs::IC->make(tags, input, "out/", "made", false, ev);
      total.push_back(ms(std::chrono::steady_clock::now() - m0));
    }
  }
  const std::size_t made = static_cast<std::size_t>(fs::file_size("out/made.png"));
  const std::size_t reference = libpngEncode(qs::readImage("out/made.png")).size();
  std::printf(
      "%-10s decode %6.1f  layout+draw %5.2f  watermark %5.2f  encode %6.1f  make total %6.1f ms"
      "  output %zu bytes (libpng level 6: %zu, %+.1f %%)\n",
      label.c_str(), median(decode), median(draw), median(watermark), median(encode), median(total), made,
      reference, 100.0 * (static_cast<double>(made) / static_cast<double>(reference) - 1.0));
}

}  // namespace

int main() {
  const fs::path source = fs::path(QS_SOURCE_DIR);
  std::string tmpl = (fs::temp_directory_path() / "quillsnap-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path dir = tmpl;
  fs::create_directories(dir / "data");
  for (const char* f : {"minecraft.ttf", "minecraftbold.ttf", "minecraftitalic.ttf", "fhlogo.png"})
    fs::copy(source / "data" / f, dir / "data" / f);
  fs::current_path(dir);
  fs::create_directory("out");

  {
    Quiet quiet;
    qs::storage_file = std::make_unique<qs::Storage>();
    qs::config = std::make_unique<qs::Config>();
    qs::IC = std::make_unique<qs::ImageCreation>();
  }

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
  std::printf("median of %d runs, 1920x1080, %zu chat rows\n", kRuns, tags.size());
  run("PNG in", "shot.png", tags);
  run("JPEG in", "shot.jpg", tags);

  qs::IC.reset();
  qs::config.reset();
  qs::storage_file.reset();
  fs::current_path(source);
  fs::remove_all(dir);
  return 0;
}
