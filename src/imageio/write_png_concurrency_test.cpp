// Saves from several threads at once: the encoder's own worker threads, and two callers
// replacing the same file, which must always hold one complete image.
#include <gtest/gtest.h>

#include <thread>

#include "imageio/image.h"
#include "scratch_dir.h"

using qs::Image;

namespace {

Image filled(int width, int height, int channels, std::uint8_t seed) {
  Image image{width, height, channels, {}};
  image.pixels.resize(std::size_t(width) * height * channels);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = std::uint8_t(seed + i * 7 + (i / 4099) * 13);
  }
  return image;
}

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
