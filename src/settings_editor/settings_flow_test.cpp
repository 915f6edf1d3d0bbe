// The settings editor inside the whole program (root window, editor, renderer), in this process:
// entering it from the editor, accepting, and a preset taken to a fresh start.
#include <gtest/gtest.h>

#include <string>

#include "editor/editor_fixture.h"
#include "settings/config.h"
#include "settings_editor/config_editing.h"

namespace qs {
namespace {

using testing::readFile;
using testing::writeFile;

// Replaces the whole line of key; nested calls change several lines. The leading newline in the
// search keeps "x" from matching the end of "xmax=", and + 1 steps past it. The cut stops at the
// CR, so the line end stays. The key must be present and not on the first line.
std::string withLine(const std::string& key, const std::string& line, std::string text = kDefaultConfigText) {
  const auto at = text.find("\n" + key + "=") + 1;
  return text.replace(at, text.find('\r', at) - at, line);
}

class SettingsFlow : public testing::EditorFixture {
 protected:
  // Starts afresh on the given settings file.
  void restart(const std::string& file) {
    // Stopped before the file is written, so that start() meets the new content.
    stop();
    writeFile(kConfigPath, file);
    start();
  }
  ConfigEditing& ce() { return *root->CE; }
  // Gives a flag row as the file's own word, so that rows of either kind compare as text.
  std::string row(std::size_t i) {
    if (auto* flag = std::get_if<std::unique_ptr<tk::BooleanVar>>(&ce().buttons.at(i)))
      return (*flag)->get() ? "True" : "False";
    return std::get<std::unique_ptr<tk::StringVar>>(ce().buttons.at(i))->get();
  }
  // For text rows only: std::get throws std::bad_variant_access on a flag row.
  void setRow(std::size_t i, const std::string& text) {
    std::get<std::unique_ptr<tk::StringVar>>(ce().buttons.at(i))->set(text);
  }
  void openSettings() {
    press(te->configButton);
    tk::update();
  }
  static constexpr std::size_t kWidth = 1, kX = 3, kFontsize = 11, kXcorrection = 12;
};

// "X=4.5" has a wrong key and a wrong kind and becomes "x=47". "width= 1000" is sound, so the file
// keeps its blank while the row shows 1000.
TEST_F(SettingsFlow, ConfigButtonShowsTheRepairedFile) {
  restart(kDefaultConfigText);
  changewin(true, true, false, false);  // into the editor, as "Начать" does
  writeFile(kConfigPath, withLine("x", "X=4.5", withLine("width", "width= 1000")));
  ::testing::internal::CaptureStdout();
  openSettings();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Config has been changed because of some errors"), std::string::npos) << out;
  EXPECT_TRUE(ce().isshown);
  EXPECT_FALSE(te->isshown);
  EXPECT_EQ(row(kX), "47");
  EXPECT_EQ(row(kWidth), "1000");
  EXPECT_EQ(readFile(kConfigPath), withLine("width", "width= 1000"));
}

// A file that ends early passes checkFileValidity, yet the settings window cannot open on it. The
// editor must then stay the shown window.
TEST_F(SettingsFlow, ConfigButtonOnAShortFileStaysInTheEditor) {
  restart(kDefaultConfigText);
  changewin(true, true, false, false);
  const std::string shortFile = std::string(kDefaultConfigText).substr(0, 200);
  writeFile(kConfigPath, shortFile);
  EXPECT_ANY_THROW(openSettings()) << "the handler ends; from the event loop only that handler";
  EXPECT_TRUE(te->isshown);
  EXPECT_FALSE(ce().isshown);
  EXPECT_EQ(readFile(kConfigPath), shortFile) << "a short file passes the test untouched";
}

TEST_F(SettingsFlow, AcceptReachesTheRenderer) {
  restart(kDefaultConfigText);
  changewin(true, true, false, false);
  openSettings();
  setRow(kX, "333");
  setRow(kFontsize, "30");
  press(ce().saveButton.value());
  EXPECT_TRUE(te->isshown);
  EXPECT_FALSE(ce().isshown);
  EXPECT_EQ(readFile(kConfigPath), withLine("x", "x=333", withLine("fontsize", "fontsize=30")));
  EXPECT_EQ(IC->settings()->x, 333);
  EXPECT_EQ(IC->settings()->fontsize, 30);
}

// The second opening shows 47 again, so the discarded 333 does not live on in the row.
TEST_F(SettingsFlow, CancelLeavesRendererAndFileAlone) {
  restart(kDefaultConfigText);
  changewin(true, true, false, false);
  openSettings();
  setRow(kX, "333");
  press(ce().backButton.value());
  EXPECT_TRUE(te->isshown);
  EXPECT_EQ(readFile(kConfigPath), kDefaultConfigText);
  EXPECT_EQ(IC->settings()->x, 47);
  openSettings();
  EXPECT_EQ(row(kX), "47");
}

TEST_F(SettingsFlow, ExportedPresetImportsInAFreshStart) {
  restart(kDefaultConfigText);
  changewin(true, true, false, false);
  openSettings();
  setRow(kWidth, "1000");
  setRow(kXcorrection, "-5");
  setRow(kX, "-7");  // no form in the code: exported as 0
  const std::string preset = (scratch.path() / "mine.conf").string();
  dialogs->answers.push_back(preset);
  tk::Widget noChoiceDialog = tk::Widget::wrap(".none");
  ::testing::internal::CaptureStdout();
  ce().export_config(noChoiceDialog);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string code = readFile(preset);
  // Two digits for the flags and 21 for the numbers.
  EXPECT_EQ(code.size(), 23u);
  EXPECT_NE(out.find("?n=mine&d=" + code + "\n"), std::string::npos) << out;

  // Back to the default file, so that the values checked below can come from the preset alone.
  restart(kDefaultConfigText);
  changewin(true, true, false, false);
  openSettings();
  dialogs->answers.push_back(preset);
  ::testing::internal::CaptureStdout();
  press(ce().importButton.value());
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(row(kWidth), "1000");
  EXPECT_EQ(row(kXcorrection), "-5");
  EXPECT_EQ(row(kX), "0");
  EXPECT_EQ(IC->settings()->x, 0) << "an import reaches the renderer at once";
  EXPECT_EQ(IC->settings()->xcorrection, -5);
  EXPECT_EQ(readFile(kConfigPath), kDefaultConfigText) << "the file waits for Принять";
  // Saving writes all three imported differences, x=0 among them, though the default there is 47.
  press(ce().saveButton.value());
  EXPECT_EQ(readFile(kConfigPath),
            withLine("width", "width=1000", withLine("x", "x=0", withLine("xcorrection", "xcorrection=-5"))));
}

}  // namespace
}  // namespace qs
