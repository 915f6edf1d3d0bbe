#include "shell/startup.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "editor/text_editing.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "recognition/recognition.h"
#include "render/image_creation.h"
#include "settings/config.h"
#include "settings/storage.h"
#include "shell/app.h"
#include "shell/keys.h"
#include "tk/tk.h"

namespace qs {

int runApplication() {
  std::unique_ptr<App> app;
  std::vector<tk::Command> keyBindings;
  try {
    tk::useBundledLibraries();
    platform::reportDisplayErrors();
    // Saves killed half-way in an earlier run left their temporary files here.
    platform::removeLeftoverTemporaryFiles("data");
    storage_file = std::make_unique<Storage>();
    config = std::make_unique<Config>();
    IC = std::make_unique<ImageCreation>();
    // Saturated, not wrapped: the root window makes any out-of-range side usable.
    auto side = [](const char* key) {
      return static_cast<int>(std::clamp<std::int64_t>(config->gvInt(key), INT_MIN, INT_MAX));
    };
    std::pair<int, int> size{side("width"), side("height")};
    app = std::make_unique<App>("Quillsnap " QS_VERSION " by Tovrik", size, "data/icon.png");
    root = app.get();
    config->setPushTargets([] { IC->updateValues(); }, [] { root->TE->updateValues(); });
    IC->setStatusLine([](const std::string& text) { TextEditing::postStatus(text); });
    IC->setViewer([](const std::string& path) { platform::openFile(path); });
    keyBindings = bindKeys();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "start-up failed\n");
    return 1;
  }
  app->mainloop();
  // Workers may still be drawing; their posts are dropped from here on. An engine that may
  // never end is stopped rather than waited for.
  root->RE->stopWorkers();
  root->TE->joinWorkers();
  keyBindings.clear();
  root = nullptr;
  app.reset();
  return 0;
}

}  // namespace qs
