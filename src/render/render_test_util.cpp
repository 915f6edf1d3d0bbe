/*
 * Sets up the process-wide storage, settings and renderer for tests, and makes small predictable
 * inputs for them. Storage and settings come first and the overrides are applied on top; the
 * renderer waits for a separate call, so a test can still change settings before it is
 * constructed.
 */
#include "render_test_util.h"

#include <gtest/gtest.h>

namespace qs::testing {

RendererEnv::RendererEnv(SettingList settings) {
  ::testing::internal::CaptureStdout();
  storage_file = std::make_unique<Storage>();
  config = std::make_unique<Config>();
  ::testing::internal::GetCapturedStdout();
  set(settings);
}

RendererEnv::~RendererEnv() {
  // Reverse order of creation: the renderer goes while settings and storage still exist.
  IC.reset();
  config.reset();
  storage_file.reset();
}

void RendererEnv::set(SettingList settings) {
  for (const auto& [key, value] : settings) config->set(key, value);
}

void RendererEnv::makeRenderer() {
  ::testing::internal::CaptureStdout();
  IC = std::make_unique<ImageCreation>();
  ::testing::internal::GetCapturedStdout();
}

Image patternImage(int width, int height, int channels) {
  Image img{width, height, channels, {}};
  img.pixels.resize(static_cast<std::size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = img.row(y) + static_cast<std::size_t>(x) * channels;
      p[0] = static_cast<std::uint8_t>(x * 3);
      p[1] = static_cast<std::uint8_t>(y * 5);
      p[2] = static_cast<std::uint8_t>(x + y);
      // Integer division sizes the transparent strip: at width 10, columns 0 to 2 get alpha 0.
      if (channels == 4) p[3] = static_cast<std::uint8_t>(x < width / 3 ? 0 : 200);
    }
  return img;
}

TagTable tagsFromText(const std::string& text, const std::string& color, const std::string& feature) {
  TagTable tags(1);
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\n') {
      tags.emplace_back();
      ++i;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xD0 is below 0xE0, so 2 bytes.
    const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    tags.back().push_back({text.substr(i, len), color, feature});
    i += len;
  }
  return tags;
}

}  // namespace qs::testing
