// The editor frame as built: widgets, palette, tags, clipboard, colours, output directory and
// file name, navigation.
#include <gtest/gtest.h>

#include "editor_fixture.h"
#include "settings_editor/config_editing.h"
#include "shell/main_window.h"

namespace qs::testing {
namespace {

// Pins down the editor frame as the fixture builds it and as its own buttons change it. Tests of
// the build read class, place, options and tags back from the toolkit and compare them with
// literal values, using option() to pick one place setting out of a list. The others press
// buttons, generate key events or answer dialogs from a list, then read the widgets and the
// editor's fields. Start-up presets need fresh objects, so that test ends the application, writes
// the settings files and starts it again for each case.
std::string option(const std::vector<std::pair<std::string, std::string>>& info, const std::string& key) {
  for (const auto& [k, v] : info)
    if (k == key) return v;
  // An absent key gives "?", which differs from the empty string that an unset -relwidth is
  // expected to hold.
  return "?";
}

using Frame = EditorFixture;

// winfo children lists widgets in stacking order, lowest first. A new widget goes on top, so this
// equals the order of creation, and expectedOrder is built up in that order: the rows, the palette
// buttons, then the last five.
TEST_F(Frame, WidgetsInCreationOrderWithTheirPlacesTextsAndStyles) {
  struct Row {
    const tk::Widget* w;
    const char* cls;
    const char* text;  // nullptr: not checked (text widgets)
    const char* style;
    const char* relx;
    const char* rely;
    const char* relwidth;
    const char* relheight;
    const char* anchor;
  };
  const std::vector<Row> rows = {
      {&te->backButton, "TButton", "Назад", "", "0.15", "0.03", "0.2", "0.1", "nw"},
      {&te->outputPathButton, "TButton", "Конечный путь", "", "0.65", "0.03", "0.2", "0.1", "nw"},
      {&te->outputPathText, "TLabel", "Конечный путь: ", "", "0.5", "0.16", "", "", "center"},
      {&te->createButton, "TButton", "Создать", "", "0.4", "0.03", "0.2", "0.1", "nw"},
      {&te->instantShowCheckbox, "TCheckbutton", "", "", "0.1", "0.925", "", "", "nw"},
      {&te->instantShowLabel, "TLabel", "Показ при завершении", "", "0.12", "0.915", "0.22", "0.05", "nw"},
      {&te->outputNameLabel, "TLabel", "Имя файла", "", "0.1", "0.85", "0.2", "0.05", "nw"},
      {&te->outputNameText, "Text", nullptr, nullptr, "0.1", "0.89", "0.2", "0.03", "nw"},
      {&te->waitingLable, "TLabel", "", "", "0.305", "0.89", "0.5", "0.03", "nw"},
      {&te->inputText, "Text", nullptr, nullptr, "0.1", "0.25", "0.6", "0.6", "nw"},
      {&te->copyButton, "TButton", "Copy", "", "0.1", "0.195", "0.07", "0.05", "nw"},
      {&te->pasteButton, "TButton", "Paste", "", "0.63", "0.195", "0.07", "0.05", "nw"},
      {&te->configButton, "TButton", "Конфиги", "", "0.795", "0.195", "0.1", "0.05", "nw"},
  };
  std::vector<std::string> expectedOrder;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.w->path());
    expectedOrder.push_back(r.w->path());
    EXPECT_EQ(tk::call("winfo", "class", r.w->path()), r.cls);
    // A Text widget has no -text option, and asking for it would be an error.
    if (r.text) {
      EXPECT_EQ(r.w->cget("-text"), r.text);
    }
    if (r.style) {
      EXPECT_EQ(r.w->cget("-style"), r.style);
    }
    auto info = r.w->placeInfo();
    EXPECT_EQ(option(info, "-relx"), r.relx);
    EXPECT_EQ(option(info, "-rely"), r.rely);
    EXPECT_EQ(option(info, "-relwidth"), r.relwidth);
    EXPECT_EQ(option(info, "-relheight"), r.relheight);
    EXPECT_EQ(option(info, "-anchor"), r.anchor);
  }
  for (const auto& b : te->buttonArr) expectedOrder.push_back(b.path());
  for (const tk::Widget* w :
       {&te->hexText, &te->hexButton, &te->pickColor, &te->renameButton, &te->recognitionButton})
    expectedOrder.push_back(w->path());
  // The whole list is compared, so a widget added to the frame has to be entered above at its
  // place.
  EXPECT_EQ(tk::splitList(tk::call("winfo", "children", te->path())), expectedOrder);

  struct Tail {
    const tk::Widget* w;
    const char* text;
    const char* style;
    const char* relx;
    const char* rely;
    const char* relwidth;
    const char* relheight;
  } tail[] = {
      {&te->hexButton, nullptr, "hex.TButton", "0.91", "0.57", "0.05", "0.05"},
      {&te->pickColor, "Выбрать цвет", "", "0.73", "0.63", "0.23", "0.05"},
      {&te->renameButton, "Перекраска имён", "rename1.TButton", "0.73", "0.69", "0.23", "0.05"},
      {&te->recognitionButton, "Распознавание", "", "0.73", "0.75", "0.23", "0.08"},
      {&te->hexText, nullptr, nullptr, "0.79", "0.57", "0.11", "0.05"},
  };
  for (const Tail& t : tail) {
    SCOPED_TRACE(t.w->path());
    if (t.text) {
      EXPECT_EQ(t.w->cget("-text"), t.text);
    }
    if (t.style) {
      EXPECT_EQ(t.w->cget("-style"), t.style);
    }
    auto info = t.w->placeInfo();
    EXPECT_EQ(option(info, "-relx"), t.relx);
    EXPECT_EQ(option(info, "-rely"), t.rely);
    EXPECT_EQ(option(info, "-relwidth"), t.relwidth);
    EXPECT_EQ(option(info, "-relheight"), t.relheight);
  }

  // Looks of the two text widgets and the frame.
  struct Look {
    const tk::Widget* w;
    const char* opt;
    const char* value;
  } looks[] = {
      {&te->inputText, "-foreground", "#ffffff"},
      {&te->inputText, "-background", "#171717"},
      {&te->inputText, "-relief", "ridge"},
      {&te->inputText, "-borderwidth", "1"},
      {&te->inputText, "-wrap", "word"},
      {&te->inputText, "-insertbackground", "white"},
      {&te->inputText, "-padx", "3"},
      {&te->inputText, "-pady", "3"},
      {&te->inputText, "-font", "{Minecraft Rus Regular} 10"},
      {&te->outputNameText, "-background", "#b0b0b0"},
      {&te->outputNameText, "-relief", "solid"},
      {&te->outputNameText, "-wrap", "none"},
      {&te->outputNameText, "-foreground", "#000000"},
      {&te->hexText, "-font", "{Minecraft Rus Regular} 14"},
      {&te->hexText, "-padx", "1"},
      {&te->hexText, "-pady", "3"},
      {te, "-background", "#13161d"},
  };
  for (const Look& l : looks) EXPECT_EQ(l.w->cget(l.opt), l.value) << l.w->path() << " " << l.opt;
  // The checkbox and instantShow have to share one variable; otherwise a click would not show in
  // instantShow.get().
  EXPECT_EQ(te->instantShowCheckbox.cget("-variable"), te->instantShow.name());
}

TEST_F(Frame, StartsWithHelloWorldUnformattedAndHidden) {
  EXPECT_FALSE(te->isshown);
  EXPECT_EQ(te->manager(), "");
  // The text widget ends its content with a line break of its own, so reading to end gives one
  // more than was inserted.
  EXPECT_EQ(text(), "Hello world\n");
  te->retagging();
  ASSERT_EQ(te->tags.size(), 1u);
  for (const TagCell& c : te->tags[0]) EXPECT_TRUE(c.color.empty() && c.feature.empty());
  EXPECT_FALSE(te->instantShow.get());
  EXPECT_EQ(te->outputNameText.invoke("get", "1.0", "end"), "\n");
  EXPECT_TRUE(te->outputPath.empty());
  EXPECT_FALSE(te->renaming);
}

TEST_F(Frame, PaletteGridCodesStylesAndTags) {
  const std::vector<std::string> codes = {"§4", "§c", "§6", "§e", "§2", "§a", "§b", "§3", "§1", "§9", "§d",
                                          "§5", "§f", "§7", "§8", "§0", "§l", "§o", "§n", "§m", "§r"};
  EXPECT_EQ(te->colorCodes, codes);
  // Indices 0 to 15 are colours and 16 to 20 the feature codes with §r last. The loop below
  // indexes both lists, so the count must hold first.
  ASSERT_EQ(te->buttonArr.size(), 21u);
  // Sums such as 0.73 + 0.06 * 2 carry binary rounding. Printing six significant digits and
  // parsing the text again gives the plain 0.85, which can be compared exactly.
  auto rel = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return std::string(buf);
  };
  for (int k = 0; k < 21; ++k) {
    SCOPED_TRACE(k);
    const tk::Widget& b = te->buttonArr[k];
    EXPECT_EQ(b.cget("-text"), codes[k]);
    EXPECT_EQ(b.cget("-style"), std::to_string(k) + ".TButton");
    auto info = b.placeInfo();
    // Four buttons to a row: k = 6 lies in column 2 of row 1, at 0.85 and 0.33.
    EXPECT_EQ(std::stod(option(info, "-relx")), std::stod(rel(0.73 + 0.06 * (k % 4))));
    EXPECT_EQ(std::stod(option(info, "-rely")), std::stod(rel(0.27 + 0.06 * (k / 4))));
    EXPECT_EQ(option(info, "-relwidth"), "0.05");
  }
  // The sixth row holds only "§r", in column 0.
  EXPECT_EQ(option(te->buttonArr[20].placeInfo(), "-relx"), "0.73");
  EXPECT_EQ(option(te->buttonArr[20].placeInfo(), "-rely"), "0.57");

  // Colour tags first, then the feature tags (which thus have the higher priority).
  std::vector<std::string> expected(te->colorArr.begin(), te->colorArr.begin() + 16);
  expected.insert(expected.end(), te->featuresArr.begin(), te->featuresArr.end());
  std::vector<std::string> names;
  // Without an index, tag names lists the widget's tags from lowest to highest priority. sel is
  // built in and not one of the editor's own.
  for (const auto& n : tk::splitList(te->inputText.invoke("tag", "names")))
    if (n != "sel") names.push_back(n);
  EXPECT_EQ(names, expected);
  for (int k = 0; k < 16; ++k)
    EXPECT_EQ(te->inputText.invoke("tag", "cget", te->colorArr[k], "-foreground"), "#" + te->colorArr[k]);
  for (const auto& f : te->featuresArr)
    EXPECT_EQ(tk::splitList(te->inputText.invoke("tag", "cget", f, "-font")),
              (std::vector<std::string>{"Minecraft Rus Regular", "10", f}));
}

TEST_F(Frame, CopyAndPasteTheWholeText) {
  auto clipboard = [] {
    // Reading an empty clipboard is an error in Tk. The marker keeps that case apart from a
    // clipboard holding an empty string.
    try {
      return tk::call("clipboard", "get");
    } catch (const tk::Error&) {
      return std::string("<none>");
    }
  };
  press(te->copyButton);
  EXPECT_EQ(clipboard(), "Hello world\n");
  // The copy took the widget's own final line break along, and pasting puts it before a new one,
  // so each round of copy and paste adds an empty line.
  press(te->pasteButton);
  press(te->copyButton);
  EXPECT_EQ(clipboard(), "Hello world\n\n");

  // Paste over formatting leaves the text unformatted.
  select("1.0", "1.5");
  pressCode(0);
  pressCode(16);
  tk::call("clipboard", "clear");
  // Brackets and a lone brace have a meaning in Tcl scripts, so the text comes through unchanged
  // only if it is passed as one plain argument. The -- ends the options.
  tk::call("clipboard", "append", "--", "Al: [exit] {\r\nx");
  press(te->pasteButton);
  EXPECT_EQ(text(), "Al: [exit] {\r\nx\n");
  EXPECT_EQ(te->inputText.invoke("tag", "ranges", "be0000"), "");
  EXPECT_EQ(te->inputText.invoke("tag", "ranges", "bold"), "");

  // An empty clipboard empties the editor.
  tk::call("clipboard", "clear");
  press(te->pasteButton);
  EXPECT_EQ(text(), "\n");
  press(te->copyButton);
  EXPECT_EQ(clipboard(), "\n");
}

TEST_F(Frame, HexColoringMapsTheSwatch) {
  struct Case {
    // The length counts characters, a line break included: "12\n456" and the one with é have six
    // and reach the digit check, while "12345" and "1234567" stop at the length.
    std::string box;
    bool applied;
    // In these values each component of 128 or more falls by 20 and each lower one rises by 20: 80
    // (128) gives 6c (108), 7f (127) gives 93 (147).
    const char* hover;
    const char* printed;  // standard output: a bad digit says "error", a wrong length nothing
  } cases[] = {
      {"ff0000", true, "eb1414", ""},
      {"808080", true, "6c6c6c", ""},
      {"7f7f7f", true, "939393", ""},
      {"FF8000", true, "eb6c14", ""},
      {"12345", false, "", ""},
      {"12345g", false, "", "error\n"},
      {"12\n456", false, "", "error\n"},
      {"1234567", false, "", ""},
      {"\u00e912345", false, "", "error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    // The swatch keeps its state from case to case, so a refused text must leave exactly what the
    // last accepted one set.
    std::string before = te->hexButton.cget("-text");
    auto mapBefore = te->style.mapped("hex.TButton", "-background");
    te->hexText.invoke("replace", "1.0", "end", c.box);
    ::testing::internal::CaptureStdout();
    te->hexColoring("");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
    if (c.applied) {
      EXPECT_EQ(te->hexButton.cget("-text"), c.box);
      for (const char* opt : {"-background", "-foreground", "-focuscolor"})
        EXPECT_EQ(
            te->style.mapped("hex.TButton", opt),
            (std::vector<tk::Style::Pair>{{"!active", "#" + c.box}, {"active", std::string("#") + c.hover}}))
            << opt;
    } else {
      EXPECT_EQ(te->hexButton.cget("-text"), before);
      EXPECT_EQ(te->style.mapped("hex.TButton", "-background"), mapBefore);
    }
  }
  // The swatch applies its own text, not what the box holds now.
  te->hexText.invoke("replace", "1.0", "end", "00ff00");
  te->hexColoring("");
  te->hexText.invoke("replace", "1.0", "end", "0000f");
  setText("ab");
  select("1.0", "1.1");
  press(te->hexButton);
  te->retagging();
  EXPECT_EQ(te->tags[0][0].color, "00ff00");
}

TEST_F(Frame, TypingInTheColourBoxAppliesAtKeyRelease) {
  // Key events go to the widget with the focus, so the frame has to be on screen and the box
  // focused before any are generated.
  te->showSelf();
  tk::update();
  tk::call("focus", "-force", te->hexText.path());
  tk::update();
  te->hexText.invoke("replace", "1.0", "end", "abcde");
  std::string before = te->hexButton.cget("-text");
  // The sixth character: at its key press the box still holds five.
  tk::call("event", "generate", te->hexText.path(), "<KeyPress>", "-keysym", "f");
  EXPECT_EQ(te->hexButton.cget("-text"), before);
  EXPECT_EQ(te->hexText.invoke("get", "1.0", "end"), "abcdef\n");
  tk::call("event", "generate", te->hexText.path(), "<KeyRelease>", "-keysym", "f");
  EXPECT_EQ(te->hexButton.cget("-text"), "abcdef");
}

TEST_F(Frame, RandomAndChosenColours) {
  const auto sixLower = [](const std::string& s) {
    return s.size() == 6 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
  };
  for (int i = 0; i < 20; ++i) {
    te->randomColor();
    std::string box = te->hexText.invoke("get", "1.0", "end");
    // Drops the widget's final line break, which would make the length seven.
    box.pop_back();
    EXPECT_TRUE(sixLower(box)) << box;
    EXPECT_EQ(te->hexButton.cget("-text"), box);
  }
  // Answers are used up in order, one per dialog; the empty one is what a cancelled dialog gives.
  dialogs->answers = {"#A0b1C2", ""};
  press(te->pickColor);
  EXPECT_EQ(te->hexButton.cget("-text"), "A0b1C2");
  press(te->pickColor);  // cancelled
  EXPECT_EQ(te->hexButton.cget("-text"), "A0b1C2");
  EXPECT_EQ(te->hexText.invoke("get", "1.0", "end"), "A0b1C2\n");
  ASSERT_EQ(dialogs->requests.size(), 2u);
  EXPECT_EQ(dialogs->requests[0].kind, tk::DialogKind::ChooseColor);
  EXPECT_TRUE(dialogs->requests[0].options.empty());
}

TEST_F(Frame, ChoosingTheOutputDirectory) {
  const std::string ten =
      "D:/folder1234/folder1234/folder1234/folder1234/folder1234/folder1234/folder1234/"
      "folder1234/folder1234/folder1234";
  struct Case {
    std::string answer, path, label;
  } cases[] = {
      {"C:/Users/me/Pictures", "C:/Users/me/Pictures/", "Конечный путь: C:/Users/me/Pictures/"},
      {ten, ten + "/",
       "Конечный путь: D:/folder1234/folder1234/folder1234/folder1234/\nfolder1234/folder1234/folder1234/"
       "folder1234/\nfolder1234/folder1234/"},
      {"C:/", "C://", "Конечный путь: C://"},
      // Cancelled: the path stays, the label shows it on one line.
      {"", "C://", "Конечный путь: C://"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    dialogs->answers = {c.answer};
    press(te->outputPathButton);
    EXPECT_EQ(te->outputPath, c.path);
    EXPECT_EQ(te->outputPathText.cget("-text"), c.label);
    EXPECT_EQ(dialogs->requests.back().kind, tk::DialogKind::ChooseDirectory);
  }
  // A long path is wrapped when chosen and then shown unbroken after the cancelled dialog, which
  // the cases above, cancelling with a short path, cannot tell apart.
  dialogs->answers = {ten, ""};
  press(te->outputPathButton);
  press(te->outputPathButton);
  EXPECT_EQ(te->outputPathText.cget("-text"), "Конечный путь: " + ten + "/");
}

TEST_F(Frame, PresetsFromTheLastUsedValues) {
  struct Case {
    bool usePath, useName;
    std::string latestPath, latestName;
    // The label carries its "Конечный путь: " prefix while the path preset is off; with the preset
    // on it shows the bare path, or nothing if none was stored.
    std::string path, label, box;
  } cases[] = {
      {true, true, "C:/out/", "chat1", "C:/out/", "C:/out/", "chat1\n"},
      {true, false, "", "chat1", "", "", "\n"},
      {false, false, "C:/out/", "chat1", "", "Конечный путь: ", "\n"},
      {false, true, "C:/out/", "чат", "", "Конечный путь: ", "чат\n"},
      // Without a final "/", the last letter goes whole.
      {true, false, "C:/Папка", "", "C:/Папка", "C:/Папк/", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latestPath + (c.usePath ? " path" : "") + (c.useName ? " name" : ""));
    // The presets are applied while the objects are built, so the running application is taken
    // down before the files are written. start() then gives te and root new values, and references
    // to the old widgets must not be used.
    stop();
    std::string cfg = kDefaultConfigText;
    auto set = [&](const std::string& key, bool v) {
      // Relies on the default text having the key switched off: a key not found would make
      // replace() throw. The 6 is the length of "=False".
      auto at = cfg.find(key + "=False");
      cfg.replace(at, key.size() + 6, key + (v ? "=True" : "=False"));
    };
    set("useLatestOutputPath", c.usePath);
    set("useLatestName", c.useName);
    writeFile("data/config.txt", cfg);
    writeFile("data/storage.txt", "latestInputPath=\r\nlatestOutputPath=" + c.latestPath +
                                      "\r\nlatestName=" + c.latestName + "\r\n");
    start();
    EXPECT_EQ(te->outputPath, c.path);
    EXPECT_EQ(te->outputPathText.cget("-text"), c.label);
    EXPECT_EQ(te->outputNameText.invoke("get", "1.0", "end"), c.box);
  }
}

TEST_F(Frame, NavigationKeepsTheEditorsState) {
  root->MW->inputfile = "shot.png";
  press(root->MW->startButton);
  ASSERT_TRUE(te->isshown);
  // Gives the editor formatting, a file name and a set checkbox, which have to come through the
  // hiding and showing below.
  select("1.0", "1.5");
  pressCode(1);
  te->outputNameText.invoke("insert", "1.0", "name");
  te->instantShow.set(true);
  struct Step {
    const tk::Widget* button;
    bool editorShown;
  };
  for (auto [button, shown] : {Step{&te->backButton, false}, Step{&root->MW->startButton, true},
                               Step{&te->recognitionButton, false}}) {
    press(*button);
    EXPECT_EQ(te->isshown, shown);
  }
  // Back from recognition, everything is as it was.
  changewin(false, true, false, true);
  EXPECT_TRUE(te->isshown);
  EXPECT_EQ(te->inputText.invoke("tag", "ranges", "fe3f3f"), "1.0 1.5");
  EXPECT_EQ(te->outputNameText.invoke("get", "1.0", "end"), "name\n");
  EXPECT_TRUE(te->instantShow.get());
  press(te->configButton);
  EXPECT_FALSE(te->isshown);
}

TEST_F(Frame, ConfigButtonRepairsTheFileBeforeShowingTheSettings) {
  changewin(true, true, false, false);
  ASSERT_TRUE(te->isshown);
  std::string damaged = kDefaultConfigText;
  // The file is spoiled after start-up, so the damage can be noticed only by reading it again when
  // the button is pressed. The 9 is the length of "width=900".
  damaged.replace(damaged.find("width=900"), 9, "width=9x0");
  writeFile("data/config.txt", damaged);
  press(te->configButton);
  EXPECT_EQ(readFile("data/config.txt"), kDefaultConfigText);
  EXPECT_FALSE(te->isshown);
  EXPECT_TRUE(root->CE->isshown);
}

TEST_F(Frame, SettingsPushReachesTheEditorsCopies) {
  config->set("renamingTurnOff", true);
  config->set("lightOverwriting", true);
  te->renaming = true;
  // Copies the settings out through the callbacks that start() registered; until then set() has
  // changed config alone.
  config->updateValues();
  EXPECT_TRUE(te->renamingTurnOff);
  EXPECT_TRUE(te->lightOverwriting);
  EXPECT_TRUE(te->renaming);  // a mode that is on stays on
}

}  // namespace
}  // namespace qs::testing
