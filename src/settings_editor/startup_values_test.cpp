// No value that can reach the settings file, typed into a row or imported, stops the program
// from starting: the built program is started on such files and closed again.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/text_editing.h"
#include "program_run.h"
#include "render/image_creation.h"
#include "scratch_dir.h"
#include "settings/config.h"
#include "settings/storage.h"
#include "settings_editor/config_editing.h"
#include "settings_editor/share_code.h"
#include "shell/app.h"
#include "tk/dialogs.h"

namespace qs {
namespace {

using testing::readFile;
using testing::ScratchDir;
using testing::writeFile;

constexpr const char* kTitle = "Quillsnap 0.81 by Tovrik";

// Sets keys in a copy of the default settings text. The line feed in the search keeps x from
// matching the end of xmax, and the two ones added step over that line feed and the equals sign.
// The old value runs up to the CR that ends its line. A key must already stand in the default
// text, after a line feed.
std::string withValues(const std::map<std::string, std::string>& values) {
  std::string text = kDefaultConfigText;
  for (const auto& [key, value] : values) {
    const auto at = text.find("\n" + key + "=") + 1 + key.size() + 1;
    text.replace(at, text.find('\r', at) - at, value);
  }
  return text;
}

// A width or height of -1 stands for the screen's.
void expectStartsAndCloses(int width, int height, const std::string& said = "") {
  // The run comes first because the screen size that replaces -1 is known only from its result.
  const testing::ProgramRun run = testing::runProgram(QS_EXE, kTitle, true);
  if (width == -1) width = run.screenWidth;
  if (height == -1) height = run.screenHeight;
  EXPECT_TRUE(run.sawWindow) << run.out << run.err;
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
#ifdef _WIN32
  // Windows keeps a window with a title bar at least as wide as its buttons need.
  if (width < 150) {
    EXPECT_GE(run.width, width);
    EXPECT_LT(run.width, 150);
  } else {
    EXPECT_EQ(run.width, width);
  }
#else
  EXPECT_EQ(run.width, width);
#endif
  EXPECT_EQ(run.height, height);
  if (!said.empty()) {
    EXPECT_NE(run.out.find(said), std::string::npos) << run.out;
  }
}

TEST(StartupValues, ExtremeSettingsStillStart) {
  const int sw = -1, sh = -1;
  struct Case {
    const char* name;
    std::map<std::string, std::string> values;
    int width, height;
    std::string said;
  };
  // Width and height are judged separately: in the case beyond 32 bits the width is cut to the
  // screen while the negative height falls back to 700. The lower limit lies between 99, which
  // becomes 900, and 100, which is kept. An empty last field means the output is not searched.
  const std::vector<Case> cases = {
      {"zero sizes",
       {{"width", "0"}, {"height", "0"}},
       900,
       700,
       "Window size 0x0 cannot be used, using 900x700"},
      {"negative width", {{"width", "-5"}}, 900, 700, "Window size -5x700 cannot be used"},
      {"tiny", {{"width", "99"}, {"height", "1"}}, 900, 700, ""},
      {"smallest usable", {{"width", "100"}, {"height", "100"}}, 100, 100, ""},
      {"beyond the screen", {{"width", "99999"}, {"height", "238327"}}, sw, sh, ""},
      {"beyond 32 bits", {{"width", "9223372036854775807"}, {"height", "-9223372036854775808"}}, sw, 700, ""},
      {"font size 0", {{"fontsize", "0"}}, 900, 700, "fontsize 0 is below 1, using 24"},
      {"negative font size", {{"fontsize", "-7"}}, 900, 700, ""},
      {"largest imported font size", {{"fontsize", "3843"}}, 900, 700, ""},
      {"negative text place",
       {{"x", "-100000"}, {"y", "-5"}, {"xmax", "-5"}, {"linespacing", "-3843"}, {"xcorrection", "-1921"}},
       900,
       700,
       ""},
      {"largest imported text place",
       {{"x", "238327"},
        {"y", "238327"},
        {"xmax", "238327"},
        {"linespacing", "3843"},
        {"xcorrection", "1922"}},
       900,
       700,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made inside the loop, so that a case does not see the settings file of the one before.
    ScratchDir dir;
    writeFile(kConfigPath, withValues(c.values));
    expectStartsAndCloses(c.width, c.height, c.said);
  }
}

// Builds the program's objects as its start-up does, in this process.
struct InProcess {
  // The order matters: App reads the global config while it is being built, so config comes first,
  // and root is set once App is complete. The push targets look up IC and root when called, so
  // both must be alive whenever they run.
  InProcess() {
    storage_file = std::make_unique<Storage>();
    config = std::make_unique<Config>();
    IC = std::make_unique<ImageCreation>();
    app = std::make_unique<App>(kTitle, std::make_pair(900, 700), "data/icon.png");
    root = app.get();
    config->setPushTargets([] { IC->updateValues(); }, [] { root->TE->updateValues(); });
  }
  // Takes things down in reverse. The app is reset by hand because members are destroyed only
  // after this body, when config, IC and storage_file would already be gone. root does not own the
  // app and is cleared before it goes.
  ~InProcess() {
    tk::setDialogs(nullptr);
    root = nullptr;
    app.reset();
    IC.reset();
    config.reset();
    storage_file.reset();
  }
  std::unique_ptr<App> app;
};

TEST(StartupValues, AcceptedEmptyPresetStillStarts) {
  ScratchDir dir;
  writeFile(kConfigPath, kDefaultConfigText);
  share::writePresetFile("empty.conf", "");
  {
    // The inner block ends this in-process program before the file is compared and the built
    // program is started on it.
    InProcess program;
    auto canned = std::make_unique<tk::CannedDialogs>();
    canned->answers.push_back("empty.conf");
    tk::setDialogs(std::move(canned));
    changewin(true, false, true, false);
    root->CE->import_config();
    root->CE->accept();
    EXPECT_EQ(config->gvInt("fontsize"), 0);
  }
  // An empty code decodes to 0 and false throughout, yet only these seven numbers differ from the
  // default text: the flags and xcorrection are already off and 0 there.
  EXPECT_EQ(readFile(kConfigPath), withValues({{"width", "0"},
                                               {"height", "0"},
                                               {"x", "0"},
                                               {"y", "0"},
                                               {"linespacing", "0"},
                                               {"xmax", "0"},
                                               {"fontsize", "0"}}));
  expectStartsAndCloses(900, 700, "fontsize 0 is below 1, using 24");
}

}  // namespace
}  // namespace qs
