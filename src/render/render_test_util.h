// Shared set-up of the renderer's tests: a scratch data folder with the process-wide settings,
// last-used values and renderer, and small images and tag tables.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "imageio/image.h"
#include "render/image_creation.h"
#include "render/tag_table.h"
#include "scratch_dir.h"
#include "settings/config.h"
#include "settings/storage.h"

namespace qs::testing {

using SettingList = std::initializer_list<std::pair<const char*, Value>>;

// Enters a scratch copy of data/, makes storage_file and config (defaults, then the given
// settings); the renderer is made by makeRenderer. Everything is torn down on destruction.
class RendererEnv {
 public:
  explicit RendererEnv(SettingList settings = {});
  ~RendererEnv();
  void set(SettingList settings);
  // Builds IC, swallowing what construction prints.
  void makeRenderer();
  const ScratchDir& dir() const { return dir_; }

 private:
  ScratchDir dir_;
};

// An image of the given size and channels with a deterministic pattern.
Image patternImage(int width, int height, int channels);

// One row per line of text (split at '\n'), every character in colour and feature.
TagTable tagsFromText(const std::string& text, const std::string& color = "ffffff",
                      const std::string& feature = "");

}  // namespace qs::testing
