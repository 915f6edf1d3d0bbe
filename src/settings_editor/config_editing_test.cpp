// The settings editor frame, built for real in this process (needs a display).
#include "settings_editor/config_editing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "named_pipe.h"
#include "platform/platform.h"
#include "scratch_dir.h"
#include "settings/config.h"
#include "settings/text_file.h"
#include "settings_editor/share_code.h"
#include "shell/frames.h"
#include "shell/general_data.h"
#include "tk/dialogs.h"
#include "tk/tk.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScratchDir;
using testing::writeFile;

// In the order of the settings file, so an index here is also the row's index in buttons and
// datatypes(). "x" is 3, which puts its value line at info[7].
const std::vector<std::string> kKeys = {"changelog",
                                        "width",
                                        "height",
                                        "x",
                                        "y",
                                        "linespacing",
                                        "xmax",
                                        "renamingTurnOff",
                                        "useLatestInputPath",
                                        "useLatestOutputPath",
                                        "useLatestName",
                                        "fontsize",
                                        "xcorrection",
                                        "lightOverwriting"};

// Throws for an unknown key, so a misspelt one fails the test instead of reading another row.
std::size_t indexOf(const std::string& key) {
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (kKeys[i] == key) return i;
  throw std::out_of_range(key);
}

// The default text with the value line of `key` replaced by `line`.
std::string withLine(const std::string& key, const std::string& line, std::string text = kDefaultConfigText) {
  // The leading newline ties the match to the start of a line, as "x=" is also the end of "xmax=".
  // The + 1 then steps over that newline.
  const auto at = text.find("\n" + key + "=") + 1;
  // Replaces up to the CR only, so the line end stays. Calls can be nested through the text
  // argument to change several lines.
  return text.replace(at, text.find('\r', at) - at, line);
}

// Every widget below `path` (itself included) whose -text is `text`.
std::vector<std::string> widgetsWithText(const std::string& path, const std::string& text) {
  std::vector<std::string> found;
  std::string own;
  // Frames and canvases have no -text option. Tcl's catch returns "1" for them instead of raising
  // an error, and "0" with the text in the variable own when it worked.
  if (tk::call("catch", std::vector<std::string>{path, "cget", "-text"}, "own") == "0") {
    // Fetched before the recursion, which writes to the same Tcl variable.
    own = tk::call("set", "own");
    if (own == text) found.push_back(path);
  }
  for (const auto& child : tk::splitList(tk::call("winfo", "children", path))) {
    // Dialogs are children of the editor frame, so a search from the frame finds their widgets
    // too.
    auto more = widgetsWithText(child, text);
    found.insert(found.end(), more.begin(), more.end());
  }
  return found;
}

// The open dialogs titled "Экспорт", wherever they stand in the widget tree.
std::vector<std::string> exportDialogs(const std::string& under = ".") {
  std::vector<std::string> out;
  for (const auto& w : tk::splitList(tk::call("winfo", "children", under))) {
    // The class is tested first because "wm title" is an error for anything but a top-level
    // window.
    if (tk::call("winfo", "class", w) == "Toplevel" && tk::call("wm", "title", w) == "Экспорт")
      out.push_back(w);
    auto more = exportDialogs(w);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

// Runs the button's command at once, so an exception from the handler reaches the caller and can
// be expected there.
void press(const std::string& path) { tk::call(path, "invoke"); }

// The place options of a widget that matter for its layout ("" for a size it keeps).
std::string placeOf(const std::string& path) {
  // Tk answers with a flat list of names and values in turn. An option that is absent becomes "",
  // so a label placed without sizes gives "0.5 0.1   n" with three spaces.
  const auto info = tk::splitList(tk::call("place", "info", path));
  std::map<std::string, std::string> opt;
  for (std::size_t k = 0; k + 1 < info.size(); k += 2) opt[info[k]] = info[k + 1];
  return opt["-relx"] + " " + opt["-rely"] + " " + opt["-relwidth"] + " " + opt["-relheight"] + " " +
         opt["-anchor"];
}

// A grid option of a widget.
std::string gridOf(const std::string& path, const std::string& option) {
  const auto info = tk::splitList(tk::call("grid", "info", path));
  // Steps in pairs, so a value that looks like an option name is not taken for one.
  for (std::size_t k = 0; k + 1 < info.size(); k += 2)
    if (info[k] == option) return info[k + 1];
  return "";
}

// Key widths and value offsets measured once with the reference imaging library
// (tools/settings_editor/measure_keys.py), by font: "game" or "fallback", with the font's file.
struct Measured {
  // Both in pixels: the width of the text's box, and the distance that valueOffset has to make of
  // it.
  int width, offset;
  std::string text;
};
struct MeasuredFont {
  std::string file;
  std::vector<Measured> texts;
};
std::map<std::string, MeasuredFont> loadMeasured() {
  // Lines starting with "#" are comments, "[name file]" opens a font's section, and the other
  // lines hold width, offset and text separated by tabs. A section has to come before the first
  // measurement, as current is null until then.
  std::ifstream in(testing::testDataDir() / "settings_rows_expected.txt");
  std::map<std::string, MeasuredFont> fonts;
  // Points into the map, whose elements do not move when later fonts are added.
  MeasuredFont* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      const auto space = line.find(' ');
      // In "[game x.ttf]" the space is at 5: four characters from 1 give "game", and 12 - 5 - 2 =
      // 5 characters from 6 give "x.ttf" without the bracket.
      current = &fonts[line.substr(1, space - 1)];
      current->file = line.substr(space + 1, line.size() - space - 2);
      continue;
    }
    // Only the first two tabs separate, so the text is everything after them.
    const auto tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
    current->texts.push_back(
        {std::stoi(line.substr(0, tab1)), std::stoi(line.substr(tab1 + 1, tab2 - tab1 - 1)), line.substr(tab2 + 1)});
  }
  return fonts;
}

// The offset measured for a key in the game font.
int measuredOffset(const std::string& key) {
  // Static, so the file is read once for all the rows that ask.
  static const auto fonts = loadMeasured();
  for (const Measured& m : fonts.at("game").texts)
    if (m.text == key) return m.offset;
  throw std::out_of_range(key);
}

TEST(MeasureFont, WidthsAreTheBoxesOfTheReferenceMeasurement) {
  const auto fonts = loadMeasured();
  ASSERT_EQ(fonts.size(), 2u);
  // Taken from the source tree, because this test has no scratch folder with a data/ of its own.
  const MeasureFont game = MeasureFont::load((testing::sourceDir() / "data" / "minecraft.ttf").string());
#ifdef _WIN32
  // The fallback was measured with Linux's stand-in for Arial, which Windows does not have.
  const std::pair<const MeasureFont*, const MeasuredFont*> cases[] = {{&game, &fonts.at("game")}};
#else
  // A file that does not exist, which makes load go on to its fallback font.
  const MeasureFont fallback = MeasureFont::load("none.ttf");
  const std::pair<const MeasureFont*, const MeasuredFont*> cases[] = {{&game, &fonts.at("game")},
                                                                      {&fallback, &fonts.at("fallback")}};
#endif
  for (const auto& [font, measured] : cases) {
    SCOPED_TRACE(font->source());
    // At least one text per setting; without this an empty section would pass the loop unnoticed.
    ASSERT_GE(measured->texts.size(), 14u);
    // Pixel widths hold only for the font they were measured with. Another one is reported as a
    // single failure here, not as a mismatch for each text.
    if (fs::path(font->source()).filename() != fs::path(measured->file).filename()) {
      ADD_FAILURE() << "measured with " << measured->file << "; this machine resolves another font";
      continue;
    }
    for (const Measured& m : measured->texts) {
      // The width and the offset are checked apart, so a failure shows whether the measuring or
      // the rounding is off.
      EXPECT_EQ(font->width(m.text), m.width) << '"' << m.text << '"';
      EXPECT_EQ(valueOffset(font->width(m.text)), m.offset) << '"' << m.text << '"';
    }
  }
}

// Runs the real editor in a scratch folder with recorded dialogs. Each test calls start with the
// settings text it needs and then works through button presses and row variables.
class ConfigEditingTest : public ::testing::Test {
 protected:
  void start(const std::string& configText = kDefaultConfigText) {
    // An empty text means that no file is written, which leaves the test free to prepare the
    // folder itself.
    if (!configText.empty()) writeFile(kConfigPath, configText);
    // config is global and the editor's constructor uses it, so it has to be there before ce is
    // made.
    config = std::make_unique<Config>();
    // Stands in for the renderer: the last pushed x is kept, so a test can tell a push from a mere
    // change in memory.
    config->setPushTargets([this] { rendererX_ = config->gvInt("x"); }, [] {});
    tk_ = std::make_unique<tk::Tk>();
    tk_->geometry("900x700");
    // setDialogs takes ownership. The raw pointer is kept for queueing answers and reading
    // requests, and is valid only until setDialogs is called again.
    canned_ = new tk::CannedDialogs;
    tk::setDialogs(std::unique_ptr<tk::Dialogs>(canned_));
    // The second callback counts the returns to the editor and the third toggles the settings
    // frame; accept and cancel set off both.
    setFrameSwitch({{}, [this] { ++editorShown_; }, [this] { ce->showSelf(); }, {}});
    ce = std::make_unique<ConfigEditing>(*tk_);
    ce->showSelf();
    // Lets Tk carry out the layout and the pending events, without which sizes and scroll
    // positions are not settled.
    tk::update();
  }
  void TearDown() override {
    // The order matters: the frame's destructor may still call Tk, and config goes last because
    // the frame works with it. Loops call this by hand after a case, so it also has to work when
    // everything is already reset.
    ce.reset();
    setFrameSwitch({});
    tk::setDialogs(nullptr);
    tk_.reset();
    config.reset();
  }
  // The text or check state shown by row i.
  std::string row(std::size_t i) {
    // Reads the variable behind the widget, which is what updateConfig reads too.
    if (auto* flag = std::get_if<std::unique_ptr<tk::BooleanVar>>(&ce->buttons.at(i)))
      return (*flag)->get() ? "True" : "False";
    return std::get<std::unique_ptr<tk::StringVar>>(ce->buttons.at(i))->get();
  }
  std::string row(const std::string& key) { return row(indexOf(key)); }
  // Sets the variable as typing or clicking would. For a flag, any text but "True" means off.
  void setRow(const std::string& key, const std::string& text) {
    auto& var = ce->buttons.at(indexOf(key));
    if (auto* flag = std::get_if<std::unique_ptr<tk::BooleanVar>>(&var))
      (*flag)->set(text == "True");
    else
      std::get<std::unique_ptr<tk::StringVar>>(var)->set(text);
  }
  // "Конфиги" as the editor runs it.
  void enter() {
    // The order is fixed: the file is repaired, then read into info and values, then shown.
    // Leaving out the last step would keep old edits in the rows.
    ce->checkFileValidity();
    ce->updateInfo();
    ce->updateVals();
  }
  std::string frameButton(const char* text) {
    // Expects exactly one match. Open dialogs lie below the frame as well, so "Отмена" can be
    // asked for only while none is open.
    auto found = widgetsWithText(ce->path(), text);
    EXPECT_EQ(found.size(), 1u) << text;
    return found.empty() ? "" : found[0];
  }

  // Declared first, so the working folder is ready before the other members exist and is given up
  // after they are gone.
  ScratchDir dir_;
  std::unique_ptr<tk::Tk> tk_;
  std::unique_ptr<ConfigEditing> ce;
  tk::CannedDialogs* canned_ = nullptr;
  // -1 means that nothing has been pushed yet.
  std::int64_t rendererX_ = -1;
  int editorShown_ = 0;
};

TEST_F(ConfigEditingTest, BuildsOneRowPerSettingWithCommentKeyAndValue) {
  // A key in the wrong case is repaired, while the space before the number is allowed and stays in
  // the file.
  start(withLine("width", "Width= 900"));
  EXPECT_EQ(readFile(kConfigPath), withLine("width", "width= 900")) << "repaired at construction";
  // Fatal, because the loop below indexes buttons and lens up to 13.
  ASSERT_EQ(ce->buttons.size(), 14u);
  ASSERT_EQ(ce->lens.size(), 14u);
  EXPECT_EQ(ce->pilfont.source(), "data/minecraft.ttf");
  for (std::size_t i = 0; i < 14; ++i) {
    SCOPED_TRACE(kKeys[i]);
    EXPECT_EQ(widgetsWithText(ce->contentFrame->path(), kKeys[i]).size(), 1u);
    EXPECT_EQ(widgetsWithText(ce->contentFrame->path(), ce->info[2 * i]).size(), 1u);
    // "b0" marks a flag; every other type gets a text entry.
    EXPECT_EQ(std::holds_alternative<std::unique_ptr<tk::BooleanVar>>(ce->buttons[i]),
              config->datatypes()[i] == "b0");
    EXPECT_GT(ce->lens[i], 0);
  }
  EXPECT_EQ(row("width"), " 900") << "the value text as it stands until the frame is entered";
  for (const char* text : {"Отмена", "Принять", "Импорт", "Экспорт"}) frameButton(text);
}

TEST(ValueOffset, HalfAgainRoundedToEven) {
  // Ties go to the even neighbour: 3 gives 4.5 and so 4, 5 gives 7.5 and so 8, 7 gives 10.5 and so
  // 10, 9 gives 13.5 and so 14. Ordinary rounding up would fail for 3 and 7.
  const std::pair<int, int> cases[] = {{0, 0}, {2, 3}, {3, 4}, {4, 6}, {5, 8}, {7, 10}, {9, 14}, {40, 60}};
  for (const auto& [width, offset] : cases) EXPECT_EQ(valueOffset(width), offset) << width;
}

TEST_F(ConfigEditingTest, MeasuringFontFallsBackToArialThenToTheToolkit) {
#ifdef _WIN32
  if (platform::findInstalledFont("arial.ttf").empty()) GTEST_SKIP() << "no Arial in the system's Fonts folder";
#endif
  // Needed first: the game font is looked up relative to the scratch folder, and the last fallback
  // measures through a running Tk.
  start();
  const MeasureFont game = MeasureFont::load();
  const MeasureFont arial = MeasureFont::load("data/none.ttf");
  // With the second font name missing as well, the toolkit does the measuring, which shows as an
  // empty source.
  const MeasureFont toolkit = MeasureFont::load("data/none.ttf", 10, "none-either.ttf");
  EXPECT_EQ(game.source(), "data/minecraft.ttf");
  EXPECT_NE(arial.source(), "");
  EXPECT_NE(arial.source(), "data/minecraft.ttf");
  EXPECT_EQ(toolkit.source(), "");
  for (const MeasureFont* f : {&game, &arial, &toolkit}) {
    SCOPED_TRACE(f->source());
    // Only relations are checked, since the pixel widths of the fallback fonts depend on the
    // machine.
    EXPECT_EQ(f->width(""), 0);
    EXPECT_GT(f->width("w"), 0);
    EXPECT_GT(f->width("useLatestOutputPath"), f->width("x"));
  }
}

TEST_F(ConfigEditingTest, StartUpWithBrokenFilesBuildsDefaultRows) {
  struct Case {
    const char* name;
    std::string file;  // "" = no file
  };
  // The cut is made by bytes, so it takes no account of lines or characters.
  const std::string shortFile = std::string(kDefaultConfigText).substr(0, 200);
  const Case cases[] = {
      {"missing", ""}, {"empty", "\r\n"}, {"short", shortFile}, {"two =", withLine("x", "x=1=2")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // start writes nothing for the "missing" case, so a file that was already there would be used
    // instead. Removing one that does not exist is no error.
    fs::remove(kConfigPath);
    start(c.file);
    // In each of these cases the whole file goes back to the default text, not only the damaged
    // line.
    EXPECT_EQ(readFile(kConfigPath), kDefaultConfigText);
    EXPECT_EQ(ce->buttons.size(), 14u);
    EXPECT_EQ(row("width"), "900");
    EXPECT_EQ(row("changelog"), "False");
    TearDown();
  }
}

TEST_F(ConfigEditingTest, EmptyFileAtStartUpGivesTheDefaultRows) {
  // Written here because start("") writes no file: this is a file of zero bytes, unlike the
  // missing one above.
  writeFile(kConfigPath, "");
  ::testing::internal::CaptureStdout();
  start("");
  EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Config has been changed"), std::string::npos);
  EXPECT_EQ(readFile(kConfigPath), kDefaultConfigText);
  ASSERT_EQ(ce->buttons.size(), 14u);
  // Two lines for each of the 14 settings.
  EXPECT_EQ(ce->info.size(), 28u);
  EXPECT_EQ(row("xmax"), "1647");
}

TEST_F(ConfigEditingTest, RowsStartWithTheValueTextsAsWritten) {
  struct Case {
    const char* key;
    std::string line, shown;
  };
  // All of these pass the file test, so nothing is repaired and the rows show the signs, zeros and
  // spaces as they are in the file.
  const Case cases[] = {{"changelog", "changelog=True", "True"},
                        {"lightOverwriting", "lightOverwriting=True", "True"},
                        {"x", "x=+05", "+05"},
                        {"xcorrection", "xcorrection= -3 ", " -3 "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    start(withLine(c.key, c.line));
    EXPECT_EQ(row(c.key), c.shown);
    TearDown();
  }
}

TEST_F(ConfigEditingTest, UnwritableDataFolderStillBuildsTheRows) {
  // A plain file where data/ should be: nothing can be read or written there, not even by root.
  fs::remove_all("data");
  writeFile("data", "not a folder");
  ::testing::internal::CaptureStdout();
  // Empty, so that start does not try to write below a data/ that is not a folder.
  start("");
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The message comes from the failed attempt to create the file, and the rows that follow come
  // from the built-in text.
  EXPECT_NE(out.find("Config could not be written"), std::string::npos) << out;
  ASSERT_EQ(ce->buttons.size(), 14u);
  EXPECT_EQ(row("width"), "900");
  EXPECT_EQ(ce->info.size(), 28u);
  EXPECT_EQ(readFile("data"), "not a folder");
  // The write throws before the frame switch, so isshown is still true afterwards.
  EXPECT_ANY_THROW(press(frameButton("Принять"))) << "the save fails and the frame stays";
  EXPECT_TRUE(ce->isshown);
}

TEST_F(ConfigEditingTest, EnteringShowsRepairedValues) {
  start();
  writeFile(kConfigPath, withLine("x", "x=4.5"));
  // An edit that was never accepted; entering has to replace it with the file's 50.
  setRow("y", "999");
  enter();
  EXPECT_EQ(readFile(kConfigPath), kDefaultConfigText);
  EXPECT_EQ(row("x"), "47");
  EXPECT_EQ(row("y"), "50");
  struct Case {
    std::string line, shown;
  };
  // Each is a whole number in another spelling, and the row shows its plain form: no sign for a
  // positive number, no leading zeros, spaces or underscores.
  const Case cases[] = {
      {"x= 42", "42"}, {"x=+05", "5"}, {"x=0047", "47"}, {"x=1_000", "1000"}, {"x=-5", "-5"}};
  for (const auto& c : cases) {
    writeFile(kConfigPath, withLine("x", c.line));
    enter();
    EXPECT_EQ(row("x"), c.shown) << c.line;
  }
  writeFile(kConfigPath, withLine("changelog", "changelog=True"));
  enter();
  EXPECT_EQ(row("changelog"), "True");
}

TEST_F(ConfigEditingTest, AcceptWritesRowsAndTheRendererSeesThem) {
  start();
  struct Case {
    const char* key;
    std::string typed, line;
  };
  // What is typed and the line it becomes. 9223372036854775807 is 2^63 - 1, the largest signed
  // 64-bit number, and is kept. The longer ones do not fit and give the setting's default, as
  // empty or non-numeric text does.
  const Case cases[] = {
      {"width", " 1200 ", "width=1200"},
      {"width", "+05", "width=5"},
      {"width", "", "width=900"},
      {"width", "abc", "width=900"},
      {"width", "12.5", "width=900"},
      {"width", "a=b", "width=900"},
      {"width", "-5", "width=-5"},
      {"width", "9223372036854775807", "width=9223372036854775807"},
      {"width", "99999999999999999999", "width=900"},
      {"xcorrection", "-99999999999999999999", "xcorrection=0"},
      {"xcorrection", "-3", "xcorrection=-3"},
      {"changelog", "True", "changelog=True"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Starts each case from the default file, so nothing of the case before is left in info or the
    // rows.
    enter();
    setRow(c.key, c.typed);
    // A second change in every case, whose value the push target can see.
    setRow("x", "333");
    press(frameButton("Принять"));
    const std::string file = readFile(kConfigPath);
    // Compares the whole file, so a change to any other line would show as well.
    EXPECT_EQ(file, withLine(c.key, c.line, withLine("x", "x=333")));
    EXPECT_EQ(rendererX_, 333) << "the push reached the renderer";
    // Memory has to hold the same value as the file, also where the typed text was replaced.
    EXPECT_EQ(valueText(config->gv(c.key)), c.line.substr(c.line.find('=') + 1));
    // Accepting hid the frame and showSelf toggles, so one call brings it back.
    ce->showSelf();  // back into the frame for the next case
    writeFile(kConfigPath, kDefaultConfigText);
  }
  // One return to the editor for each accept.
  EXPECT_EQ(editorShown_, static_cast<int>(std::size(cases)));
}

TEST_F(ConfigEditingTest, ANumberBeyondSixtyFourBitsIsTheDefaultInTheFileInMemoryAndInTheExport) {
  // Twenty digits, more than a signed 64-bit number can hold.
  const std::string huge = "99999999999999999999";
  // Written into the file by hand: the start repairs it, and the row and memory hold 900.
  ::testing::internal::CaptureStdout();
  start(withLine("width", "width=" + huge));
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Config has been changed"), std::string::npos);
  EXPECT_EQ(readFile(kConfigPath), kDefaultConfigText);
  enter();
  EXPECT_EQ(row("width"), "900");
  EXPECT_EQ(config->gvInt("width"), 900);

  // Typed into the row after another value was in use: "Принять" saves and uses the default.
  setRow("width", "1200");
  press(frameButton("Принять"));
  ce->showSelf();
  // Makes sure that 1200 is in use, so that the 900 found later comes from the replacement and is
  // not a leftover.
  ASSERT_EQ(config->gvInt("width"), 1200);
  enter();
  setRow("width", huge);
  press(frameButton("Принять"));
  ce->showSelf();
  EXPECT_EQ(readFile(kConfigPath), kDefaultConfigText);
  EXPECT_EQ(config->gvInt("width"), 900);
  enter();
  EXPECT_EQ(row("width"), "900");

  // The export saves the rows the same way and encodes the default.
  setRow("width", huge);
  press(frameButton("Экспорт"));
  press(widgetsWithText(exportDialogs().at(0), "Ссылка").at(0));
  std::string linkDialog;
  // Both dialogs have the same title; only the link dialog has a "Получить" button.
  for (const auto& d : exportDialogs())
    if (!widgetsWithText(d, "Получить").empty()) linkDialog = d;
  ::testing::internal::CaptureStdout();
  press(widgetsWithText(linkDialog, "Получить").at(0));
  ::testing::internal::GetCapturedStdout();
  // The same code that ShareLinkGoesToTheClipboard expects for untouched rows, so the huge number
  // left no trace in it.
  EXPECT_EQ(tk::call("clipboard", "get"),
            std::string(platform::kShareBaseUrl) + "?n=preset&d=000EW0BI00l00o0A0QZ0O00");
  EXPECT_EQ(readFile(kConfigPath), kDefaultConfigText);
}

TEST_F(ConfigEditingTest, AcceptKeepsCommentsAndCorrectedKeys) {
  std::string file = withLine("height", "HEIGHT=700");
  // Puts a "=" into a comment. The rule of exactly one "=" is for value lines only, so the comment
  // has to survive as it is.
  file.replace(file.find("# Ширина"), 1, "#=");
  writeFile(kConfigPath, file);
  config = std::make_unique<Config>();
  // A file that fails the test only after the rows were read cannot happen at start-up, so the
  // key correction is seen through a file the test repairs: the row shows the expected key.
  start(file);
  EXPECT_EQ(widgetsWithText(ce->contentFrame->path(), "height").size(), 1u);
  press(frameButton("Принять"));
  std::string expected = kDefaultConfigText;
  // The expected file has the changed comment but the corrected key "height".
  expected.replace(expected.find("# Ширина"), 1, "#=");
  EXPECT_EQ(readFile(kConfigPath), expected);
}

TEST_F(ConfigEditingTest, AcceptWritesEveryLineWithCrLf) {
  const std::string def = kDefaultConfigText;
  std::string lf = def;
  // Ends when no CR LF is left, as each replacement removes one.
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.replace(at, 2, "\n");
  struct Case {
    const char* name;
    std::string file, written;
  };
  // Accepting gives every line a CR LF, including an extra line after the 28 and a last line that
  // had no end. Cutting two characters from the default text removes just its final CR LF.
  const Case cases[] = {
      {"LF line ends", lf, def},
      {"a 29th line without a line end", def + "# note = kept", def + "# note = kept\r\n"},
      {"a last value line without a line end", def.substr(0, def.size() - 2), def},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.file);
    // Opening alone must not rewrite a file that is valid; only accepting brings in the CR LF
    // ends.
    EXPECT_EQ(readFile(kConfigPath), c.file) << "sound as it stands";
    press(frameButton("Принять"));
    EXPECT_EQ(readFile(kConfigPath), c.written);
    TearDown();
  }
}

TEST_F(ConfigEditingTest, AcceptOnAReadOnlyFileStaysInTheFrame) {
  start();
  enter();
  setRow("x", "333");
  // All three write bits are taken away, which the write refuses even when run as the superuser.
  fs::permissions(kConfigPath, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_ANY_THROW(press(frameButton("Принять")));
  EXPECT_TRUE(ce->isshown);
  EXPECT_EQ(editorShown_, 0);
  EXPECT_EQ(readFile(kConfigPath), kDefaultConfigText);
  // config reads the file only after a successful write, so it still has the old value.
  EXPECT_EQ(config->gvInt("x"), 47);
  EXPECT_EQ(ce->info[7], "x=333") << "the rows were taken before the write failed";
  // Given back for the clean-up, since Windows does not delete a read-only file.
  fs::permissions(kConfigPath, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(ConfigEditingTest, CancelDiscardsEdits) {
  // 60 is not the default 47, so the check below tells a return to the file's value from a return
  // to the default.
  start(withLine("x", "x=60"));
  enter();
  setRow("x", "1");
  setRow("changelog", "True");
  press(frameButton("Отмена"));
  EXPECT_EQ(row("x"), "60");
  EXPECT_EQ(row("changelog"), "False");
  EXPECT_EQ(readFile(kConfigPath), withLine("x", "x=60"));
  EXPECT_EQ(config->gvInt("x"), 60);
  // Cancelling goes back to the editor just as accepting does.
  EXPECT_EQ(editorShown_, 1);
}

TEST_F(ConfigEditingTest, ExportToAPresetFile) {
  start();
  enter();
  setRow("changelog", "True");
  setRow("lightOverwriting", "True");
  setRow("xcorrection", "-3");
  press(frameButton("Экспорт"));
  ASSERT_EQ(exportDialogs().size(), 1u);
  // The odd spelling shows that the link takes the file name as it is, extension included.
  const std::string target = (dir_.path() / "My.CONF").string();
  // Answers are queued before the press, because the dialog is opened and answered within that one
  // call.
  canned_->answers.push_back(target);
  tk::call("clipboard", "clear");
  // A marker: if the file export used the clipboard, this text would be gone.
  tk::call("clipboard", "append", "untouched");
  ::testing::internal::CaptureStdout();
  press(widgetsWithText(exportDialogs()[0], "Файл").at(0));
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The file holds the code alone, without a line end.
  EXPECT_EQ(readFile(target), "0X0EW0BI00l00o0A0QZ0OV3");
  EXPECT_NE(out.find(std::string(platform::kShareBaseUrl) + "?n=My.CONF&d=0X0EW0BI00l00o0A0QZ0OV3\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(exportDialogs().empty());
  EXPECT_EQ(tk::call("clipboard", "get"), "untouched");
  EXPECT_EQ(valueText(config->gv("xcorrection")), "-3") << "the rows were saved";
  EXPECT_NE(readFile(kConfigPath).find("xcorrection=-3\r\n"), std::string::npos);
  ASSERT_EQ(canned_->requests.size(), 1u);
  const auto& req = canned_->requests[0];
  EXPECT_EQ(req.kind, tk::DialogKind::SaveFile);
  const tk::DialogOptions wanted = {{"-initialdir", fs::current_path().string()},
                                    {"-initialfile", "preset"},
                                    {"-defaultextension", ".conf"}};
  // Compares the options with their order, so reordering them in export_config fails here.
  EXPECT_EQ(req.options, wanted);
}

TEST_F(ConfigEditingTest, CancelledSaveDialogChangesNothing) {
  start();
  enter();
  setRow("x", "1");
  press(frameButton("Экспорт"));
  ::testing::internal::CaptureStdout();
  press(widgetsWithText(exportDialogs().at(0), "Файл").at(0));  // no canned answer: cancelled
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // The typed 1 is in neither the file nor memory, since cancelling returns before the rows are
  // saved.
  EXPECT_EQ(readFile(kConfigPath), kDefaultConfigText);
  EXPECT_EQ(config->gvInt("x"), 47);
  EXPECT_EQ(exportDialogs().size(), 1u) << "the choice dialog stays";
  press(widgetsWithText(exportDialogs().at(0), "Отмена").at(0));
  EXPECT_TRUE(exportDialogs().empty());
}

TEST_F(ConfigEditingTest, ShareLinkGoesToTheClipboard) {
  start();
  struct Case {
    std::string typed, name;
  };
  // An empty name becomes "preset", spaces stay, and a line break inside the name is removed.
  const Case cases[] = {{"", "preset"}, {"my preset", "my preset"}, {"two\nlines", "twolines"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    press(frameButton("Экспорт"));
    const auto choice = exportDialogs().at(0);
    press(widgetsWithText(choice, "Ссылка").at(0));
    const auto open = exportDialogs();
    ASSERT_EQ(open.size(), 2u);
    // The order of the two windows is not relied on: the link dialog is the one that is not the
    // choice dialog.
    const std::string linkDialog = open[0] == choice ? open[1] : open[0];
    // Tk lists children in the order they were made, so the label is 0 and the text box 1.
    const std::string box = tk::splitList(tk::call("winfo", "children", linkDialog)).at(1);
    EXPECT_EQ(tk::call("winfo", "class", box), "Text");
    tk::call(box, "insert", "1.0", c.typed);
    ::testing::internal::CaptureStdout();
    press(widgetsWithText(linkDialog, "Получить").at(0));
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string link =
        std::string(platform::kShareBaseUrl) + "?n=" + c.name + "&d=000EW0BI00l00o0A0QZ0O00";
    EXPECT_EQ(tk::call("clipboard", "get"), link);
    // The search starts before the final newline and finds the end of the line before. With a
    // single line it gives npos, and npos + 1 wraps to 0, the start of the output.
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), link + "\n") << "the link is the last line";
    // Both dialogs close, although the button belongs to only one of them.
    EXPECT_TRUE(exportDialogs().empty());
  }
}

TEST_F(ConfigEditingTest, LinkStillWorksAfterTheChoiceDialogClosed) {
  start();
  press(frameButton("Экспорт"));
  const auto choice = exportDialogs().at(0);
  press(widgetsWithText(choice, "Ссылка").at(0));
  // The link dialog is a child of the frame and not of the choice dialog, so it stays open; its
  // callback then has to cope with a path that no longer exists.
  press(widgetsWithText(choice, "Отмена").at(0));
  const auto open = exportDialogs();
  ASSERT_EQ(open.size(), 1u);
  ::testing::internal::CaptureStdout();
  press(widgetsWithText(open[0], "Получить").at(0));
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(exportDialogs().empty());
  EXPECT_NE(tk::call("clipboard", "get").find("?n=preset&d="), std::string::npos);
}

TEST_F(ConfigEditingTest, ImportThenAcceptOrCancel) {
  // The preset carries 50 for y, so 77 marks what comes from the file and 50 what comes from the
  // import.
  start(withLine("y", "y=77"));
  enter();
  // The trailing newline shows that a preset saved by a text editor is still accepted.
  share::writePresetFile("p.conf", "0X0EW0BI00l00o0A0QZ0OV3\n");
  canned_->answers.push_back("p.conf");
  ::testing::internal::CaptureStdout();
  press(frameButton("Импорт"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "p.conf\nValues updated\n");
  ASSERT_EQ(canned_->requests.size(), 1u);
  EXPECT_EQ(canned_->requests[0].kind, tk::DialogKind::OpenFile);
  EXPECT_EQ(canned_->requests[0].options,
            (tk::DialogOptions{{"-filetypes", "{{config files} {*.conf}} {{All files} *}"}}));
  EXPECT_EQ(row("changelog"), "True");
  EXPECT_EQ(row("xcorrection"), "-3");
  EXPECT_EQ(row("y"), "50");
  EXPECT_EQ(config->gvInt("y"), 50);
  EXPECT_EQ(readFile(kConfigPath), withLine("y", "y=77")) << "the file gets them only on accept";

  press(frameButton("Отмена"));
  // Cancelling restores the rows from the last read of the file, which the import did not change.
  EXPECT_EQ(row("y"), "77");
  EXPECT_EQ(row("changelog"), "False");
  EXPECT_EQ(config->gvInt("xcorrection"), -3) << "memory keeps the import";

  ce->showSelf();
  canned_->answers.push_back("p.conf");
  ::testing::internal::CaptureStdout();
  press(frameButton("Импорт"));
  press(frameButton("Принять"));
  ::testing::internal::GetCapturedStdout();
  // y is back at its default here, because the preset holds all settings and not only those that
  // differ.
  EXPECT_EQ(readFile(kConfigPath), withLine("changelog", "changelog=True",
                                            withLine("xcorrection", "xcorrection=-3",
                                                     withLine("lightOverwriting", "lightOverwriting=True"))));
}

TEST_F(ConfigEditingTest, CancelledOrUnreadableImportChangesNothing) {
  start();
  ::testing::internal::CaptureStdout();
  // No answer is queued, which counts as cancelled: not even a path is printed.
  press(frameButton("Импорт"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  const std::string code = "0X0EW0BI00l00o0A0QZ0OV3";
  writeFile("bad.conf", "\xff\xfe");
  // A pipe or a device is refused at once, whatever a writer would send; so is a file larger
  // than any preset can be.
  writeFile("big.conf", code);
  // Starts with a valid code and is one byte over the limit, so only its size can be the reason
  // for refusing it.
  fs::resize_file("big.conf", textfile::kMaxBytes + 1);
#ifdef _WIN32
  const char* const paths[] = {"bad.conf", "NUL", "big.conf"};  // Windows folders hold no named pipes
#else
  const testing::NamedPipe pipe("pipe.conf", code);
  const char* const paths[] = {"bad.conf", "pipe.conf", "/dev/null", "big.conf"};
#endif
  for (const char* path : paths) {
    canned_->answers.push_back(path);
    ::testing::internal::CaptureStdout();
    // Called directly, as the throw and the output are what matter here and not the button.
    EXPECT_ANY_THROW(ce->import_config()) << path;
    // The path is printed before the file is read, so it appears for a refused file too.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(path) + "\n");
    EXPECT_EQ(config->gvInt("width"), 900) << path;
    EXPECT_FALSE(config->gvBool("changelog")) << path;
    EXPECT_EQ(row("width"), "900") << path;
  }
}

TEST_F(ConfigEditingTest, ALongCommentLineStillFitsItsRowLabel) {
  std::string text = kDefaultConfigText;
  text.replace(0, text.find('\r'), "# " + std::string(5000, 'W'));
  start(text);
  tk::update();  // a row label wider than X can draw would end the program here
  // Grid row 0 holds only the first setting's comment label.
  const auto upper = tk::splitList(tk::call("grid", "slaves", ce->contentFrame->path(), "-row", 0));
  ASSERT_EQ(upper.size(), 1u);
  // X11 keeps window positions in 16 signed bits, so 32767 is the largest width that can be
  // handled.
  EXPECT_LE(std::stoi(tk::call("winfo", "reqwidth", upper[0])), 32767);
  EXPECT_EQ(ce->info[0], "# " + std::string(5000, 'W')) << "the file's line stays whole";
}

TEST_F(ConfigEditingTest, RowsAreGriddedWithTheirPaddings) {
  start();
  const std::string content = ce->contentFrame->path();
  for (std::size_t i = 0; i < 14; ++i) {
    SCOPED_TRACE(kKeys[i]);
    // Setting i has its comment in row 2i and its key and value in row 2i+1.
    const auto upper = tk::splitList(tk::call("grid", "slaves", content, "-row", static_cast<int>(2 * i)));
    ASSERT_EQ(upper.size(), 1u);
    EXPECT_EQ(tk::call("winfo", "class", upper[0]), "TLabel");
    EXPECT_EQ(tk::call(upper[0], "cget", "-text"), ce->info[2 * i]);
    const auto lower =
        tk::splitList(tk::call("grid", "slaves", content, "-row", static_cast<int>(2 * i + 1)));
    ASSERT_EQ(lower.size(), 2u) << "the key label and the value widget share one cell";
    // Told apart by class, since the order in which grid lists two widgets of one cell does not
    // matter here.
    for (const auto& w : lower) {
      EXPECT_EQ(gridOf(w, "-column"), "0");
      EXPECT_EQ(gridOf(w, "-sticky"), "w");
      EXPECT_EQ(gridOf(w, "-pady"), "2");
      const std::string cls = tk::call("winfo", "class", w);
      if (cls == "TLabel") {
        EXPECT_EQ(tk::call(w, "cget", "-text"), kKeys[i]);
        EXPECT_EQ(gridOf(w, "-padx"), "10");
        continue;
      }
      EXPECT_EQ(cls, config->datatypes()[i] == "b0" ? "TCheckbutton" : "Entry");
      // 13 plus the reference offset, not ce->lens, so an error in measuring the key would be
      // found as well.
      EXPECT_EQ(gridOf(w, "-padx"), std::to_string(13 + measuredOffset(kKeys[i])));
      if (cls == "Entry") {
        const std::pair<const char*, const char*> options[] = {{"-width", "5"},
                                                               {"-background", "#03060d"},
                                                               {"-foreground", "#f0f0f0"},
                                                               {"-insertbackground", "white"}};
        for (const auto& [option, value] : options) EXPECT_EQ(tk::call(w, "cget", option), value) << option;
        // Compared as a list, because Tcl may quote a font name with spaces in its text form.
        EXPECT_EQ(tk::splitList(tk::call(w, "cget", "-font")), gameFont(10));
      }
    }
  }
  EXPECT_EQ(gridOf(tk::splitList(tk::call("grid", "slaves", content, "-row", 0)).at(0), "-padx"), "10");
}

TEST_F(ConfigEditingTest, FrameAndDialogWidgetsStandWhereTheyBelong) {
  start();
  struct Case {
    std::string path, place;  // relx rely relwidth relheight anchor
  };
  // "nw" is what place reports when no anchor was given.
  const std::vector<Case> frame = {
      {ce->canvasField->path(), "0.1 0.05 0.85 0.75 nw"}, {ce->sb_ver->path(), "0.98 0.05 0.02 0.75 nw"},
      {ce->sb_hor->path(), "0.1 0.81 0.85 0.02 nw"},      {frameButton("Отмена"), "0.05 0.85 0.15 0.1 nw"},
      {frameButton("Принять"), "0.3 0.85 0.15 0.1 nw"},   {frameButton("Импорт"), "0.55 0.85 0.15 0.1 nw"},
      {frameButton("Экспорт"), "0.8 0.85 0.15 0.1 nw"}};
  for (const auto& c : frame) EXPECT_EQ(placeOf(c.path), c.place) << c.path;

  press(frameButton("Экспорт"));
  const std::string choice = exportDialogs().at(0);
  EXPECT_EQ(tk::call("winfo", "parent", choice), ce->path());
  auto only = [](const std::string& dialog, const std::string& text) {
    const auto found = widgetsWithText(dialog, text);
    EXPECT_EQ(found.size(), 1u) << text;
    // A path that names no widget, so the checks that follow have something to work on after the
    // failure is recorded.
    return found.empty() ? std::string(".none") : found[0];
  };
  // The label has no relative sizes, hence the run of spaces in its expected text.
  const std::vector<Case> choiceWidgets = {{only(choice, "Выберите вариант экспорта"), "0.5 0.1   n"},
                                           {only(choice, "Файл"), "0.05 0.4 0.4 0.2 nw"},
                                           {only(choice, "Ссылка"), "0.55 0.4 0.4 0.2 nw"},
                                           {only(choice, "Отмена"), "0.5 0.85 0.5 0.2 s"}};
  for (const auto& c : choiceWidgets) EXPECT_EQ(placeOf(c.path), c.place) << c.path;

  press(only(choice, "Ссылка"));
  std::string link;
  // The title is the same for both, so the link dialog is found as the one with another path.
  for (const auto& d : exportDialogs())
    if (d != choice) link = d;
  ASSERT_FALSE(link.empty());
  EXPECT_EQ(tk::call("winfo", "parent", link), ce->path()) << "not the choice dialog";
  const std::string box = tk::splitList(tk::call("winfo", "children", link)).at(1);
  const std::vector<Case> linkWidgets = {{only(link,
                                               "Введите название, которое получит конфиг.\n"
                                               "           После нажатия на кнопку \"Получить\"\n"
                                               " ссылка будет скопирована в буфер обмена."),
                                          "0.5 0.1   n"},
                                         {box, "0.5 0.4 0.5 0.08 n"},
                                         {only(link, "Получить"), "0.05 0.7 0.4 0.2 nw"},
                                         {only(link, "Отмена"), "0.55 0.7 0.4 0.2 nw"}};
  for (const auto& c : linkWidgets) EXPECT_EQ(placeOf(c.path), c.place) << c.path;
  const std::pair<const char*, const char*> boxOptions[] = {{"-foreground", "#000000"},
                                                            {"-background", "#b0b0b0"},
                                                            {"-relief", "solid"},
                                                            {"-borderwidth", "1"},
                                                            {"-wrap", "none"}};
  for (const auto& [option, value] : boxOptions) EXPECT_EQ(tk::call(box, "cget", option), value) << option;
  EXPECT_EQ(tk::splitList(tk::call(box, "cget", "-font")), gameFont(10));
}

TEST_F(ConfigEditingTest, WheelDeltaScrollsWholeUnitsRoundedDown) {
  start();
  // Small enough for the rows to overflow; with all of them visible nothing could scroll.
  tk_->geometry("300x200");
  tk::update();
  // yview returns two fractions, the top and the bottom of the visible part.
  auto top = [&] { return std::stod(tk::splitList(ce->canvasField->invoke("yview")).at(0)); };
  // Returns the position that was reached, which may differ slightly from the one asked for.
  auto from = [&](double at) {
    ce->canvasField->invoke("yview", "moveto", at);
    return top();
  };
  struct Step {
    int delta, units;  // units: the canvas's own "yview scroll N units", down positive
  };
  // Rounding is down before the sign is turned: 119 gives 0 units, but -1 gives 1 and -121 gives
  // 2.
  const Step steps[] = {{120, -1}, {-120, 1}, {240, -2}, {360, -3}, {-360, 3}, {60, 0},
                        {1, 0},    {119, 0},  {-1, 1},   {-60, 1},  {-119, 1}, {-121, 2}};
  for (const auto& s : steps) {
    from(0.3);
    // The canvas itself supplies the expected position, scrolled from the same start, so no pixel
    // size has to be known.
    ce->canvasField->invoke("yview", "scroll", s.units, "units");
    const double expected = top();
    // Above 0, so there is room to scroll up; at the top a missing movement would pass unnoticed.
    ASSERT_GT(from(0.3), 0.0);
    ce->on_mouse_wheel(s.delta);
    EXPECT_DOUBLE_EQ(top(), expected) << s.delta;
  }
}

TEST_F(ConfigEditingTest, WheelScrollsOnlyWhilePointerIsOverTheRows) {
  start();
  tk_->geometry("300x200");
  tk::update();
  auto top = [&] { return std::stod(tk::splitList(ce->canvasField->invoke("yview")).at(0)); };
  // A bottom fraction below 1 means that part of the rows is out of sight.
  ASSERT_LT(std::stod(tk::splitList(ce->canvasField->invoke("yview")).at(1)), 1.0)
      << "rows overflow the canvas";
  struct Step {
    int delta;
    int units;  // expected movement in scroll units (down positive)
  };
  const Step steps[] = {{-120, 1}, {-360, 3}, {60, 0}, {-60, 1}, {120, -1}, {240, -2}};
  // Each step goes on from where the last one stopped, so only the direction is compared here.
  for (const auto& s : steps) {
    const double before = top();
    ce->on_mouse_wheel(s.delta);
    const double after = top();
    if (s.units == 0)
      EXPECT_DOUBLE_EQ(after, before) << s.delta;
    else
      EXPECT_EQ(after > before, s.units > 0) << s.delta;
  }
  // The X11 wheel buttons reach the rows only between <Enter> and <Leave> of the canvas.
  ce->canvasField->invoke("yview", "moveto", 0);
  // The pointer has not entered yet, so no wheel binding exists and the press must do nothing.
  tk::call("event", "generate", *ce->canvasField, "<ButtonPress-5>", "-x", 5, "-y", 5);
  tk::update();
  EXPECT_DOUBLE_EQ(top(), 0.0);
  tk::call("event", "generate", *ce->canvasField, "<Enter>", "-x", 5, "-y", 5);
  // Button 5 stands for a delta of -120, one unit down.
  tk::call("event", "generate", *ce->canvasField, "<ButtonPress-5>", "-x", 5, "-y", 5);
  tk::update();
  EXPECT_GT(top(), 0.0);
  tk::call("event", "generate", *ce->canvasField, "<Leave>", "-detail", "NotifyAncestor");
  // Back to the top first, so that any movement after leaving would be seen.
  ce->canvasField->invoke("yview", "moveto", 0);
  tk::call("event", "generate", *ce->canvasField, "<ButtonPress-5>", "-x", 5, "-y", 5);
  tk::update();
  EXPECT_DOUBLE_EQ(top(), 0.0);
}

}  // namespace
}  // namespace qs
