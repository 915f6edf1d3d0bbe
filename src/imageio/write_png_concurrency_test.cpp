// Saves from several threads at once: the encoder's own worker threads, and two callers
// replacing the same file, which must always hold one complete image.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

#include "imageio/codec_internal.h"
#include "imageio/image.h"
#include "scratch_dir.h"

using qs::Image;
using qs::imageio::encodePng;
using qs::imageio::PngEncodeOptions;

namespace {

Image filled(int width, int height, int channels, std::uint8_t seed) {
  Image image{width, height, channels, {}};
  image.pixels.resize(std::size_t(width) * height * channels);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = std::uint8_t(seed + i * 7 + (i / 4099) * 13);
  }
  return image;
}

// Flat stripes between stripes of noise: bands that cost the compressor very different
// times, so that they finish out of order.
Image striped(int width, int height, int channels) {
  Image image = filled(width, height, channels, 9);
  std::mt19937 rng(5);
  for (int y = 0; y < height; ++y) {
    if ((y / 24) % 3 != 0) continue;
    std::uint8_t* p = image.row(y);
    for (int i = 0; i < width * channels; ++i) p[i] = std::uint8_t(rng());
  }
  return image;
}

std::string bytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace

TEST(WritePngConcurrency, TwoThreadsSavingAtOnce) {
  qs::testing::ScratchDir scratch(false);
  // Large enough to be split over the encoder's threads.
  const Image a = filled(700, 400, 3, 1);
  const Image b = filled(640, 360, 4, 2);
  auto save = [](const Image& image, const std::string& own) {
    for (int i = 0; i < 4; ++i) {
      qs::writePng(own, image);
      qs::writePng("shared.png", image);
    }
  };
  std::thread first(save, std::cref(a), "a.png");
  std::thread second(save, std::cref(b), "b.png");
  first.join();
  second.join();
  EXPECT_TRUE(qs::readImage("a.png").pixels == a.pixels);
  EXPECT_TRUE(qs::readImage("b.png").pixels == b.pixels);
  const Image shared = qs::readImage("shared.png");
  EXPECT_TRUE(shared.pixels == a.pixels || shared.pixels == b.pixels);
}

TEST(WritePngConcurrency, TheThreadCountNeverChangesTheBytes) {
  // The bands follow from the image alone, so every machine writes the same file; bands that
  // finish out of order still reach the file in order.
  qs::testing::ScratchDir scratch(false);
  const struct {
    const char* name;
    Image image;
    std::size_t bandBytes;
  } cases[] = {
      {"rgb, the built-in bands", striped(1100, 500, 3), 0},
      {"rgba, bands of a few rows", striped(97, 403, 4), 2000},
      {"a row a band", striped(31, 90, 3), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PngEncodeOptions options;
    options.bandBytes = c.bandBytes;
    options.threads = 1;
    const std::vector<std::uint8_t> one = encodePng(c.image, options);
    qs::testing::writeFile("one.png", bytes(one));
    EXPECT_TRUE(qs::readImage("one.png").pixels == c.image.pixels);
    for (const int threads : {2, 3, 8, 64}) {
      options.threads = threads;
      EXPECT_TRUE(encodePng(c.image, options) == one) << threads << " threads";
    }
    // A slow file: the threads run ahead of the writing as far as they may, then wait.
    std::vector<std::uint8_t> slow;
    options.threads = 8;
    encodePng(c.image, options, [&slow](const std::uint8_t* data, std::size_t size) {
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      slow.insert(slow.end(), data, data + size);
    });
    EXPECT_TRUE(slow == one);
  }
  // writePng streams the same bytes into its file.
  qs::writePng("out.png", cases[0].image);
  EXPECT_EQ(qs::testing::readFile("out.png"), bytes(encodePng(cases[0].image, {.threads = 1})));
}

TEST(WritePngConcurrency, ASinkThatFailsEndsTheEncoding) {
  // The sink fails on a band that one of the worker threads hands it: the failure leaves
  // encodePng, and nothing reaches the sink after it.
  const Image image = striped(97, 403, 4);
  PngEncodeOptions options;
  options.bandBytes = 2000;
  options.threads = 8;
  const std::string whole = bytes(encodePng(image, options));
  for (const int failing : {0, 2, 7}) {
    SCOPED_TRACE("failing call " + std::to_string(failing));
    std::string got;
    int calls = 0;
    const auto sink = [&](const std::uint8_t* data, std::size_t size) {
      if (calls++ == failing) throw std::runtime_error("disk full");
      got.append(reinterpret_cast<const char*>(data), size);
    };
    try {
      encodePng(image, options, sink);
      ADD_FAILURE() << "encoded";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "disk full");
    }
    EXPECT_EQ(calls, failing + 1);
    EXPECT_EQ(got, whole.substr(0, got.size()));
  }
}
