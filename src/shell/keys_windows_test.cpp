// Ctrl+V, C, X, A and Clear as the toolkit reports them on Windows: the virtual-key code of the
// physical key and the key symbol the active layout gave it. CTest runs these twice, once under
// Wine's Russian locale (LC_ALL=ru_RU.UTF-8), whose threads get the Russian layout 0x04190419,
// and once under another.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "settings/config.h"
#include "settings/storage.h"
#include "shell/app.h"
#include "shell/keys.h"
#include "shell/main_window.h"

namespace qs {
namespace {

class KeysWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_file = std::make_unique<Storage>();
    config = std::make_unique<Config>();
    app = std::make_unique<App>("Quillsnap 0.81 by Tovrik", std::make_pair(900, 700), "data/icon.png");
    root = app.get();
    bindings = bindKeys();
    entry = std::make_unique<tk::Widget>(*app->MW, "ttk::entry");
    entry->place("-relx", 0.5, "-rely", 0.3, "-anchor", "center");
    for (const char* ev : {"<<Paste>>", "<<Copy>>", "<<Cut>>", "<<Clear>>", "<<SelectAll>>"}) {
      counters.push_back(tk::bindEvent(entry->path(), ev, "",
                                       [this, ev](const tk::Args&) { seen += std::string(ev) + " "; }));
    }
    tk::update();
  }
  void TearDown() override {
    counters.clear();
    entry.reset();
    bindings.clear();
    root = nullptr;
    app.reset();
    config.reset();
    storage_file.reset();
  }

  // What `keys` makes of a press with Ctrl (and Shift) held, as the toolkit reports it.
  void press(int code, const char* keysym, bool shift) {
    keys(KeyEvent{code, entry->path(), keysym, shift ? 5 : 4});
    tk::update();
  }

  static bool russianRun() {
    const char* locale = std::getenv("LC_ALL");
    return locale != nullptr && std::string(locale).rfind("ru_RU", 0) == 0;
  }

  testing::ScratchDir dir;
  std::unique_ptr<App> app;
  std::vector<tk::Command> bindings;
  std::unique_ptr<tk::Widget> entry;
  std::vector<tk::Command> counters;
  std::string seen;
};

TEST_F(KeysWindows, TheLayoutIsTheOneThisRunWasGiven) { EXPECT_EQ(is_ru_lang_keyboard(), russianRun()); }

TEST_F(KeysWindows, ThePhysicalKeysGiveTheirEventsOnceUnderTheRussianLayoutOnly) {
  const bool russian = is_ru_lang_keyboard();
  struct Key {
    int code;
    const char* keysym;
    bool shift;
    const char* underRussian;
    const char* otherwise;
  } keys[] = {
      {86, "Cyrillic_em", false, "<<Paste>> ", ""},
      {86, "Cyrillic_EM", true, "<<Paste>> ", ""},
      {67, "Cyrillic_es", false, "<<Copy>> ", ""},
      {88, "Cyrillic_che", false, "<<Cut>> ", ""},
      {65, "Cyrillic_ef", false, "<<SelectAll>> ", ""},
      {65535, "Cyrillic_ha", false, "<<Clear>> ", ""},
      // The toolkit serves the Latin letter itself (see below): not remapped.
      {86, "v", false, "", ""},
      {66, "Cyrillic_i", false, "", ""},
      {116, "F5", false, "", ""},
  };
  for (const auto& k : keys) {
    seen.clear();
    press(k.code, k.keysym, k.shift);
    EXPECT_EQ(seen, russian ? k.underRussian : k.otherwise) << k.code << " " << k.keysym;
  }
}

TEST_F(KeysWindows, APressThroughTheBindingsGivesItsEventOnce) {
  // The toolkit reports the virtual-key code to the root window's binding and serves a Latin
  // letter itself: whichever of the two makes the event, it comes once.
  for (const auto& [code, event] : {std::pair{86, "<<Paste>> "}, {67, "<<Copy>> "}, {88, "<<Cut>> "}}) {
    seen.clear();
    tk::call("focus", "-force", entry->path());
    tk::call("event", "generate", entry->path(), "<KeyPress>", "-keycode", code, "-state", 4);
    tk::update();
    EXPECT_EQ(seen, event) << code;
  }
}

}  // namespace
}  // namespace qs
