// The root window and the shell's windows, built for real in this process (needs a display).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "editor/text_editing.h"
#include "named_pipe.h"
#include "recognition/recognition.h"
#include "scratch_dir.h"
#include "settings/config.h"
#include "settings/storage.h"
#include "settings/text_file.h"
#include "settings_editor/config_editing.h"
#include "shell/app.h"
#include "shell/changelog.h"
#include "shell/main_window.h"
#include "shell/message_window.h"
#include "shell/path_wrap.h"
#include "tk/dialogs.h"

#ifndef _WIN32
// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace qs {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScratchDir;
using testing::writeFile;
using P = tk::Style::Pair;

// Returns the settings text with one value replaced. The search starts with a line feed so that a
// key is not found inside a longer one, which means the key must be present and not on the first
// line. Passing the result back in as `text` changes several settings.
std::string withValue(const std::string& key, const std::string& value,
                      std::string text = kDefaultConfigText) {
  std::string from = key + "=";
  auto at = text.find("\n" + from);
  // Skips the line feed and "key=", so that only the value up to the carriage return is replaced.
  at += 1 + from.size();
  auto end = text.find('\r', at);
  return text.replace(at, end - at, value);
}

// The whole "key=value" line without its line ending. A missing key gives "?", so the comparison
// fails with a readable message instead of an exception.
std::string valueLine(const std::string& file, const std::string& key) {
  auto at = file.find("\n" + key + "=");
  if (at == std::string::npos) return "?";
  auto end = file.find('\r', at + 1);
  return file.substr(at + 1, end - at - 1);
}

// Looks up one option in what placeInfo or packInfo returned. "?" means the option is not listed
// at all, while "" is an option listed with an empty value.
std::string option(const std::vector<std::pair<std::string, std::string>>& info, const std::string& key) {
  for (const auto& [k, v] : info)
    if (k == key) return v;
  return "?";
}

// Top-level windows other than the root, by title.
std::vector<std::string> toplevelTitles() {
  std::vector<std::string> titles;
  // Asks Tk itself instead of the program's objects, so windows that the tests hold no pointer to
  // are counted too. The class check drops the frames and the credit label, which are also
  // children of the root.
  for (const auto& w : tk::splitList(tk::call("winfo", "children", "."))) {
    if (tk::call("winfo", "class", w) == "Toplevel") titles.push_back(tk::call("wm", "title", w));
  }
  return titles;
}

// Every widget of class `cls` below `parent`, in creation order, with its text when asked for.
std::vector<std::string> findAll(const std::string& parent, const std::string& cls, const std::string& text = "") {
  std::vector<std::string> found;
  for (const auto& w : tk::splitList(tk::call("winfo", "children", parent))) {
    // The class is compared first, so -text is asked only of matching widgets. With an empty
    // `text` it is not asked at all, which lets callers search for Text and Entry widgets, which
    // have no such option.
    if (tk::call("winfo", "class", w) == cls && (text.empty() || tk::call(w, "cget", "-text") == text))
      found.push_back(w);
    // Goes down into each widget before its next sibling, whether or not the widget itself
    // matched, so nested frames are searched to any depth.
    for (auto& inner : findAll(w, cls, text)) found.push_back(std::move(inner));
  }
  return found;
}

#ifndef _WIN32
// The size of the icon that a top-level window offers the window manager (_NET_WM_ICON, set
// by `wm iconphoto` on the toolkit's wrapper around the window); (0, 0) without one.
std::pair<int, int> iconSize(const tk::Window& window) {
  Display* dpy = static_cast<Display*>(tk::display());
  ::Window wrapper = 0, top = 0, *children = nullptr;
  unsigned int count = 0;
  // Tk reports the window id as a hexadecimal string such as 0x1a00007, hence base 0, which
  // accepts the prefix. The call returns the root window in `top` and the parent in `wrapper`; the
  // parent is the one that carries the icon property.
  XQueryTree(dpy, static_cast<::Window>(std::stoul(tk::call("winfo", "id", window.path()), nullptr, 0)), &top,
             &wrapper, &children, &count);
  // Xlib allocates the child list and the caller frees it. The list itself is not used, but the
  // call has no way to leave it out.
  if (children != nullptr) XFree(children);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // Length 2 is in 32-bit units: the property begins with the icon's width and height, and the
  // pixels after them are not fetched.
  XGetWindowProperty(dpy, wrapper, XInternAtom(dpy, "_NET_WM_ICON", False), 0, 2, False, AnyPropertyType,
                     &type, &format, &items, &after, &data);
  std::pair<int, int> size{0, 0};
  if (data != nullptr && format == 32 && items == 2) {
    // Xlib hands back format 32 data as an array of C longs, 8 bytes each on 64-bit Linux, so
    // reading it as 32-bit integers would give a wrong height.
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    size = {static_cast<int>(longs[0]), static_cast<int>(longs[1])};
  }
  if (data != nullptr) XFree(data);
  return size;
}
#endif

// Fixture that builds the program's root window anew for a test. Tests that need several start-ups
// call start() and TearDown() themselves in a loop, and the framework then calls TearDown() once
// more; that works because resetting an empty pointer does nothing.
class Shell : public ::testing::Test {
 protected:
  // Builds the three services the root window reads, then the root window itself.
  void start(const std::string& configText = kDefaultConfigText) {
    // An empty text leaves data/config.txt as it is. The file must be written before Config is
    // built below.
    if (!configText.empty()) writeFile("data/config.txt", configText);
    storage_file = std::make_unique<Storage>();
    config = std::make_unique<Config>();
    // Config has to exist by now, since the window's size comes from its width and height.
    app = std::make_unique<App>(
        "Quillsnap 0.81 by Tovrik",
        std::make_pair(static_cast<int>(config->gvInt("width")), static_cast<int>(config->gvInt("height"))),
        "data/icon.png");
    // Bound after the constructor has returned, in the same order as in the program's start-up.
    root = app.get();
    // Lets Tk work off its pending events and layout, so that sizes and positions read by the
    // tests are real.
    tk::update();
  }
  void TearDown() override {
    // Taken down in reverse: first the global pointer, so that it does not outlive the window,
    // then the window, then the services it reads.
    root = nullptr;
    app.reset();
    config.reset();
    storage_file.reset();
    // Canned answers installed by one test must not reach the next.
    tk::setDialogs(nullptr);
  }
  // A frame taken out with "pack forget" has no geometry manager, so this tells what Tk really
  // shows, independent of the isshown flags.
  bool shown(const tk::Widget& w) { return w.manager() == "pack"; }

  // Declared before `app`, so it is destroyed after it.
  ScratchDir dir;
  std::unique_ptr<App> app;
};

TEST_F(Shell, StyleTable) {
  start();
  const tk::Style& s = app->style;
  EXPECT_EQ(s.themeInUse(), "alt");
  EXPECT_EQ(s.configured("TButton", "-background"), "#232323");
  EXPECT_EQ(s.configured("TButton", "-foreground"), "white");
  EXPECT_EQ(s.configured("TLabel", "-background"), "#13161d");
  EXPECT_EQ(s.configured("TLabel", "-foreground"), "#f0f0f0");
  // The family name contains spaces, so the font is compared as a split Tcl list instead of a
  // string that depends on quoting.
  EXPECT_EQ(tk::splitList(s.configured("TButton", "-font")),
            (std::vector<std::string>{"Minecraft Rus Regular", "10"}));
  EXPECT_EQ(tk::splitList(s.configured("TLabel", "-font")),
            (std::vector<std::string>{"Minecraft Rus Regular", "10"}));
  EXPECT_EQ(tk::splitList(s.configured("hex.TButton", "-font")),
            (std::vector<std::string>{"Minecraft Rus Regular", "14"}));
  // The order matters: Tk takes the first entry that matches. With "disabled" in front, a disabled
  // button under the pointer stays #202020 and does not turn #062c21.
  EXPECT_EQ(s.mapped("TButton", "-background"),
            (std::vector<P>{{"disabled", "#202020"}, {"!active", "black"}, {"active", "#062c21"}}));
  // What a button shows in each state.
  struct State {
    const char* state;
    const char* background;
    const char* foreground;
  } states[] = {
      {"disabled", "#202020", "#808080"},
      {"disabled active", "#202020", "#808080"},
      {"!active", "black", "#f0f0f0"},
      {"active", "#062c21", "#f0f0f0"},
  };
  // Lookup resolves the maps for a given state, so this checks the colour that is drawn, where the
  // checks above compare the stored tables.
  for (const auto& st : states) {
    EXPECT_EQ(s.lookup("TButton", "-background", st.state), st.background) << st.state;
    EXPECT_EQ(s.lookup("TButton", "-foreground", st.state), st.foreground) << st.state;
  }
  EXPECT_EQ(s.mapped("TButton", "-focuscolor"),
            (std::vector<P>{{"!active", "black"}, {"active", "#062c21"}}));
  EXPECT_EQ(s.configured("TCheckbutton", "-foreground"), "#f0f0f0");
  EXPECT_EQ(s.configured("TCheckbutton", "-focuscolor"), "#13161d");
  EXPECT_EQ(s.mapped("TCheckbutton", "-background"), (std::vector<P>{{"!disabled", "#13161d"}}));
  EXPECT_EQ(s.mapped("TCheckbutton", "-indicatorcolor"), (std::vector<P>{{"!disabled", "#03060d"}}));
  EXPECT_EQ(s.mapped("rename1.TButton", "-background"),
            (std::vector<P>{{"!active", "#000000"}, {"active", "#062c21"}}));
  // The focus colour follows the background in each state, so the focus ring does not stand out on
  // the button.
  EXPECT_EQ(s.mapped("rename1.TButton", "-focuscolor"), s.mapped("rename1.TButton", "-background"));
  EXPECT_EQ(s.mapped("rename2.TButton", "-background"),
            (std::vector<P>{{"!active", "#2b874a"}, {"active", "#5ba76a"}}));
  EXPECT_EQ(s.mapped("rename2.TButton", "-focuscolor"), s.mapped("rename2.TButton", "-background"));

  const char* words[] = {"bold", "italic", "underline", "overstrike"};
  // One style per palette entry, 0 to 20, named by its number: "0.TButton" to "20.TButton".
  for (int i = 0; i <= 20; ++i) {
    std::string name = std::to_string(i) + ".TButton";
    std::string bg = "#" + kColorArr[i];
    EXPECT_EQ(s.configured(name, "-background"), bg) << name;
    EXPECT_EQ(s.configured(name, "-foreground"), "#" + app->reverseArr[i]) << name;
    std::vector<std::string> font{"Minecraft Rus Regular", "10"};
    // Entries 16 to 19 belong to the four text features and show them in their own font: 16 is
    // bold, 17 italic, 18 underline, 19 overstrike.
    if (i >= 16 && i <= 19) font.push_back(words[i - 16]);
    EXPECT_EQ(tk::splitList(s.configured(name, "-font")), font) << name;
    // The resting colour is the palette's own and the colour under the pointer comes from
    // colorArr2. The focus colour must use the same pair.
    std::vector<P> map{{"!active", bg}, {"active", "#" + app->colorArr2[i]}};
    EXPECT_EQ(s.mapped(name, "-background"), map) << name;
    EXPECT_EQ(s.mapped(name, "-focuscolor"), map) << name;
    EXPECT_EQ(s.mapped(name, "-foreground"), (std::vector<P>{{"!disabled", "#" + app->reverseArr[i]}}));
  }
  EXPECT_EQ(app->colorArr2[0], "de2020");
  EXPECT_EQ(app->reverseArr[3], "0101c0");
}

TEST_F(Shell, RootWindowTitleSizeAndCreditLabel) {
  start();
  EXPECT_EQ(app->title(), "Quillsnap 0.81 by Tovrik");
  // Tk answers with size and position, such as 900x700+12+34. The first 8 characters are the size
  // and the plus sign; the position is up to the window manager.
  EXPECT_EQ(app->geometry().substr(0, 8), "900x700+");
  EXPECT_EQ(app->minsize(), std::make_pair(900, 700));
  EXPECT_TRUE(app->errors.empty());
  EXPECT_EQ(app->MW->errorsLabel.cget("-text"), "");
  auto info = app->mark->placeInfo();
  EXPECT_EQ(option(info, "-anchor"), "se");
  // Compared as numbers, so it does not matter whether Tk writes 1 or 1.0.
  EXPECT_EQ(std::stod(option(info, "-relx")), 1.0);
  EXPECT_EQ(std::stod(option(info, "-rely")), 1.0);
  EXPECT_EQ(app->mark->cget("-text"), "Made for Fernhollow Minecraft Role Play");
  // Above every frame: the last child of the root in stacking order.
  EXPECT_EQ(tk::splitList(tk::call("winfo", "children", ".")).back(), app->mark->path());
  EXPECT_TRUE(toplevelTitles().empty());  // changelog is off by default
}

TEST_F(Shell, FrameSwitching) {
  start();
  // The program's own record of which frames are open, one letter or dash per frame.
  auto state = [&] {
    return std::string(app->MW->isshown ? "M" : "-") + (app->TE->isshown ? "T" : "-") +
           (app->CE->isshown ? "C" : "-") + (app->RE->isshown ? "R" : "-");
  };
  // The same picture taken from Tk. Both are compared after each step, because a flag that
  // disagreed with the packing would make the next switch go the wrong way.
  auto packed = [&] {
    return std::string(shown(*app->MW) ? "M" : "-") + (shown(*app->TE) ? "T" : "-") +
           (shown(*app->CE) ? "C" : "-") + (shown(*app->RE) ? "R" : "-");
  };
  EXPECT_EQ(state(), "M---");
  struct Step {
    bool mw, te, ce, re;
    const char* after;
  } steps[] = {
      {true, true, false, false, "-T--"},    // "Начать"
      {false, true, false, true, "---R"},    // to recognition
      {false, true, false, true, "-T--"},    // back
      {false, true, true, false, "--C-"},    // "Конфиги"
      {false, true, true, false, "-T--"},    // accept / cancel
      {true, true, false, false, "M---"},    // "Назад"
      {false, false, false, false, "M---"},  // nothing flagged
      {false, false, true, false, "M-C-"},   // a single flag toggles that frame only
  };
  for (const auto& st : steps) {
    // A flag means "toggle this frame", not "show it". From M---, flags for M and T close the
    // first and open the second. The steps build on each other, so their order cannot be changed.
    app->changewin(st.mw, st.te, st.ce, st.re);
    EXPECT_EQ(state(), st.after);
    EXPECT_EQ(packed(), st.after);
    // A newly packed frame must not cover the credit label, so the label has to be on top again
    // after each switch.
    EXPECT_EQ(tk::splitList(tk::call("winfo", "children", ".")).back(), app->mark->path());
  }
  auto info = app->MW->packInfo();
  EXPECT_EQ(option(info, "-expand"), "1");
  EXPECT_EQ(option(info, "-fill"), "both");
}

TEST_F(Shell, StartupProblemsOnTheLabel) {
  struct Case {
    bool icon, font;
    std::vector<std::string> errors;
  } cases[] = {
      // The font cases come first: once registered, the font stays for the process.
      {true, false, {"Font not found"}},
      {false, false, {"Icon not found", "Font not found"}},
      {false, true, {"Icon not found"}},
  };
  for (const auto& c : cases) {
    // A new folder for each case, because the earlier case may have deleted the icon or the font
    // from its own.
    ScratchDir scratch;
    if (!c.icon) fs::remove("data/icon.png");
    if (!c.font) fs::remove("data/minecraft.ttf");
#ifdef _WIN32
    // Tcl on Windows keeps the handle that standard output had when its first interpreter
    // started: one started while the output is captured would write to a file gone after.
    start();
#else
    ::testing::internal::CaptureStdout();
    start();
    std::string out = ::testing::internal::GetCapturedStdout();
#endif
    EXPECT_EQ(app->errors, c.errors);
    std::string lines;
    // The label shows one problem per line, in the order found and without a trailing line feed.
    for (const auto& e : c.errors) lines += (lines.empty() ? "" : "\n") + e;
    EXPECT_EQ(app->MW->errorsLabel.cget("-text"), lines);
#ifndef _WIN32
    // Each problem also goes to standard output on a line of its own. Searching for it leaves room
    // for other output.
    for (const auto& e : c.errors) EXPECT_NE(out.find(e + "\n"), std::string::npos) << out;
#endif
    // Closes the window while this case's folder still exists, and before the next start() builds
    // another root.
    TearDown();
  }
}

TEST_F(Shell, StartButtonEntersTheEditorForImageEndingsOnly) {
  start();
  struct Case {
    const char* path;
    bool enters;
  } cases[] = {
      {"/p/a.png", true},  {"/p/a.jpg", true},  {"/p/a.jpeg", true}, {"/p/ajpeg", true},
      {"/p/a.PNG", false}, {"/p/a.bmp", false}, {"abc", false},      {"", false},
  };
  for (const auto& c : cases) {
    // Set directly, as if a file had been chosen. None of these files exist: the ending of the
    // path alone decides.
    app->MW->inputfile = c.path;
    // Runs the button's command through Tk just as a click would, so the wiring of the button is
    // tested along with the check.
    app->MW->startButton.invoke("invoke");
    EXPECT_EQ(app->TE->isshown, c.enters) << c.path;
    // Exactly one of the two frames is open after each press: a refused path leaves the start
    // frame where it was.
    EXPECT_EQ(app->MW->isshown, !c.enters) << c.path;
    // Toggles both frames back, so that the next case begins on the start frame again.
    if (c.enters) app->changewin(true, true, false, false);
  }
}

TEST_F(Shell, ChoosingAScreenshotWrapsTheLabelAndCancelKeepsThePath) {
  start();
  auto canned = std::make_unique<tk::CannedDialogs>();
  const std::string longPath = "C:/Users/Player/Pictures/Screenshots/chat/2024-05-01_18.30.12.png";
  // One answer for each press: a path first, then the empty string that a cancelled dialog
  // returns.
  canned->answers = {longPath, ""};
  // Ownership moves to setDialogs on the next line. This plain pointer stays usable for reading
  // the requests until TearDown replaces the dialogs.
  auto* log = canned.get();
  tk::setDialogs(std::move(canned));
  const std::string caption = "Расположение выбранного файла: ";
  EXPECT_EQ(app->MW->inputfileText.cget("-text"), caption);

  ::testing::internal::CaptureStdout();
  app->MW->inputfileButton.invoke("invoke");
  EXPECT_EQ(app->MW->inputfile, longPath);
  EXPECT_EQ(app->MW->inputfileText.cget("-text"), caption + wrapPath(longPath));
  // Makes sure the sample is long enough to wrap: the folders count 42, and the file name brings
  // that to 66, past the limit of 50.
  EXPECT_NE(app->MW->inputfileText.cget("-text").find('\n'), std::string::npos);
  app->MW->inputfileButton.invoke("invoke");  // cancelled
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(app->MW->inputfile, longPath);
  // After a cancel the kept path is shown again, this time on one line without the wrapping.
  EXPECT_EQ(app->MW->inputfileText.cget("-text"), caption + longPath);
  // The path is printed on both presses, on the cancelled one as well.
  EXPECT_EQ(out, longPath + "\n" + longPath + "\n");
  ASSERT_EQ(log->requests.size(), 2u);
  EXPECT_EQ(log->requests[0].kind, tk::DialogKind::OpenFile);
  EXPECT_TRUE(log->requests[0].options.empty());
}

TEST_F(Shell, RecordedScreenshotIsPresetWhenAsked) {
  const std::string path = "/home/player/Pictures/Screenshots/very/long/folder/names/shot.png";
  struct Case {
    const char* useLatestInputPath;
    std::string inputfile;  // what the start frame holds once built
  } cases[] = {{"True", path}, {"False", ""}};
  for (const auto& c : cases) {
    ScratchDir scratch;
    // Must be in place before start(), which builds Storage. The records end in a carriage return
    // and a line feed, like those of the settings file.
    writeFile("data/storage.txt", "latestInputPath=" + path + "\r\nlatestOutputPath=\r\nlatestName=\r\n");
    start(withValue("useLatestInputPath", c.useLatestInputPath));
    EXPECT_EQ(app->MW->inputfile, c.inputfile) << c.useLatestInputPath;
    // Shown as stored, on one line.
    EXPECT_EQ(app->MW->inputfileText.cget("-text"), "Расположение выбранного файла: " + c.inputfile);
    // No dialog is involved here: a preset path lets the user go straight to the editor, and
    // without one the button does nothing.
    app->MW->startButton.invoke("invoke");
    EXPECT_EQ(app->TE->isshown, !c.inputfile.empty()) << c.useLatestInputPath;
    TearDown();
  }
}

TEST_F(Shell, StoredPathsOfAnyLengthFitTheirLabels) {
  // X draws nothing wider or taller than this; a larger label ends the program with an X error.
  constexpr int kLargest = 32767;
  std::string cyrillic;
  for (int i = 0; i < 5000; ++i) cyrillic += "Ж";
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"5,000 characters", std::string(5000, 'a')},
      {"20,000 characters", std::string(20000, 'a')},
      {"5,000 Cyrillic letters", cyrillic},
      {"5,000 tabs", std::string(5000, '\t')},  // the widest character a label draws
      {"200,000 folders", std::string(200000, '/')},
  };
  std::string text = withValue("useLatestInputPath", "True");
  // Works on the text from the line above, so both settings are on and the stored paths reach the
  // start frame and the editor.
  text = withValue("useLatestOutputPath", "True", text);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    writeFile("data/storage.txt",
              "latestInputPath=" + c.path + "\r\nlatestOutputPath=" + c.path + "\r\nlatestName=\r\n");
    start(text);
    auto canned = std::make_unique<tk::CannedDialogs>();
    // The recognition frame gets the same path through its file dialog, so the three labels are
    // tested with one value.
    canned->answers = {c.path};
    tk::setDialogs(std::move(canned));
    ::testing::internal::CaptureStdout();
    app->RE->chooseButton.invoke("invoke");
    ::testing::internal::GetCapturedStdout();
    for (const tk::Widget* label :
         {&app->MW->inputfileText, &app->TE->outputPathText, &app->RE->inputfileText}) {
      // The requested size is what Tk computes from the text, and it can be read even while the
      // label's frame is hidden.
      EXPECT_LE(std::stoi(tk::call("winfo", "reqwidth", label->path())), kLargest) << label->path();
      // Height needs its own bound: wrapPath alone would turn 200,000 slashes into 4,001 lines of
      // 50.
      EXPECT_LE(std::stoi(tk::call("winfo", "reqheight", label->path())), kLargest) << label->path();
    }
    // Each frame drawn in turn.
    app->changewin(true, true, false, false);
    // Measuring is not enough: the update makes Tk really draw the frame, which is when X would
    // reject a label that is too large.
    tk::update();
    app->changewin(false, true, false, true);
    tk::update();
    EXPECT_TRUE(app->RE->isshown);
    TearDown();
  }
}

TEST_F(Shell, ChangelogSizeFromSettingsTheRootCannotUse) {
  std::string text = kDefaultConfigText;
  // Cuts exactly the 9 characters of "width=900", leaving the line ending and the other settings
  // as they are.
  text.replace(text.find("width=900"), 9, "width=0");
  start(text);
  // The height in the settings is still valid, and the pair comes out as the standard 900 by 700.
  EXPECT_EQ(app->MW->size_changelog, std::make_pair(900, 700));
}

TEST_F(Shell, StartFrameWidgets) {
  start();
  const MainWindow& mw = *app->MW;
  EXPECT_EQ(mw.cget("-background"), "#13161d");
  EXPECT_EQ(mw.startButton.cget("-text"), "Начать");
  EXPECT_EQ(mw.changelog_button.cget("-text"), "Ченджлог");
  auto fh = mw.fhButton.placeInfo();
  // The button is sized from the loaded logo plus 8 pixels in each direction, so replacing the
  // picture needs no change here.
  EXPECT_EQ(option(fh, "-width"), std::to_string(mw.fhlogo->width() + 8));
  EXPECT_EQ(option(fh, "-height"), std::to_string(mw.fhlogo->height() + 8));
  EXPECT_EQ(option(fh, "-relx"), "0.05");
  EXPECT_EQ(option(mw.changelog_button.placeInfo(), "-anchor"), "ne");
  EXPECT_EQ(mw.size_changelog, std::make_pair(900, 700));

  // Every widget in creation (stacking) order, with its text and place options; "" for an
  // option left at the toolkit's default.
  struct Placed {
    // A reference, so that the table can point at the frame's own members without copying widgets.
    const tk::Widget& widget;
    const char* cls;
    const char* text;
    const char *relx, *rely, *anchor, *relwidth, *relheight;
  } placed[] = {
      {mw.startButton, "TButton", "Начать", "0.5", "0.15", "center", "0.3", "0.2"},
      {mw.inputfileButton, "TButton", "Выбрать исходный файл", "0.5", "0.7", "center", "0.3", "0.2"},
      {mw.inputfileText, "TLabel", "Расположение выбранного файла: ", "0.5", "0.83", "center", "", ""},
      {mw.errorsLabel, "TLabel", "", "0.5", "0.45", "center", "", ""},
      {mw.fhButton, "TButton", "", "0.05", "0.05", "nw", "", ""},
      {mw.changelog_button, "TButton", "Ченджлог", "0.95", "0.05", "ne", "0.1", "0.05"},
  };
  auto children = tk::splitList(tk::call("winfo", "children", mw.path()));
  // Ends the test on a mismatch, since the loop indexes `placed` by the child's position.
  ASSERT_EQ(children.size(), std::size(placed));
  for (std::size_t i = 0; i < children.size(); ++i) {
    const Placed& p = placed[i];
    const std::string& path = p.widget.path();
    // The table is in creation order, so this also catches a widget that was added, removed or
    // moved within the frame's constructor.
    EXPECT_EQ(children[i], path) << i;
    EXPECT_EQ(tk::call("winfo", "class", path), p.cls) << path;
    EXPECT_EQ(p.widget.cget("-style"), "") << path;  // the class's own style
    EXPECT_EQ(p.widget.cget("-text"), p.text) << path;
    auto info = p.widget.placeInfo();
    // An empty value counts as 0, so that std::stod, which throws on an empty string, is not
    // reached.
    auto number = [](const std::string& v) { return v.empty() ? 0.0 : std::stod(v); };
    // The fractions are compared as doubles because their text form is Tk's choice.
    EXPECT_DOUBLE_EQ(number(option(info, "-relx")), std::stod(p.relx)) << path;
    EXPECT_DOUBLE_EQ(number(option(info, "-rely")), std::stod(p.rely)) << path;
    EXPECT_EQ(option(info, "-anchor"), p.anchor) << path;
    EXPECT_EQ(option(info, "-relwidth"), p.relwidth) << path;
    EXPECT_EQ(option(info, "-relheight"), p.relheight) << path;
    // Only labels are asked: ttk buttons have no -justify option in the Tk versions in common use.
    if (std::string(p.cls) == "TLabel") {
      EXPECT_EQ(p.widget.cget("-justify"), "center") << path;
    }
  }
  EXPECT_EQ(mw.fhButton.cget("-image"), mw.fhlogo->name());
}

TEST_F(Shell, ChangelogAtStartAndItsCheckBoxRewritesTheSettingsFile) {
  start(withValue("changelog", "True"));
  ASSERT_EQ(toplevelTitles(), (std::vector<std::string>{"Changelog"}));
  std::string top;
  // Takes the path of the one Toplevel that the title check above found, for use in the plain Tk
  // calls below.
  for (const auto& w : tk::splitList(tk::call("winfo", "children", ".")))
    if (tk::call("winfo", "class", w) == "Toplevel") top = w;
  EXPECT_EQ(tk::call("wm", "minsize", top), "900 700");
  // Built after the start frame was shown and before the credit label.
  auto kids = tk::splitList(tk::call("winfo", "children", "."));
  // Children are listed in stacking order, so an earlier position means the window was made before
  // the label.
  EXPECT_LT(std::find(kids.begin(), kids.end(), top), std::find(kids.begin(), kids.end(), app->mark->path()));

  std::string box;
  for (const auto& w : tk::splitList(tk::call("winfo", "children", top)))
    if (tk::call("winfo", "class", w) == "TCheckbutton") box = w;
  ASSERT_FALSE(box.empty());
  // The box is the setting turned round: checked means that the changelog does not open at the
  // start.
  EXPECT_EQ(tk::call(box, "instate", "selected"), "0");  // unchecked: the setting is on
  ::testing::internal::CaptureStdout();
  // Checking it stores False. The new value is printed, kept in the settings and written to the
  // file in the same click, with no separate save.
  tk::call(box, "invoke");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("False\n"), std::string::npos) << out;
  EXPECT_FALSE(config->gvBool("changelog"));
  EXPECT_EQ(valueLine(readFile("data/config.txt"), "changelog"), "changelog=False");
  // The second click goes back, which shows that the box follows its own state and is no one-way
  // switch.
  tk::call(box, "invoke");
  EXPECT_EQ(valueLine(readFile("data/config.txt"), "changelog"), "changelog=True");
}

TEST_F(Shell, ChangelogWindowsFromTheButton) {
  start();
  writeFile("data/changelog.txt", "first line\r\nsecond\rthird\n");
  // The size is the one the settings had when the start frame was built.
  config->set("width", std::int64_t{1000});
  config->set("height", std::int64_t{800});
  app->MW->changelog_button.invoke("invoke");
  // A second press opens another window; it neither reuses nor closes the first.
  app->MW->changelog_button.invoke("invoke");
  tk::update();
  EXPECT_EQ(toplevelTitles().size(), 2u);
  for (const auto& top : tk::splitList(tk::call("winfo", "children", "."))) {
    if (tk::call("winfo", "class", top) != "Toplevel") continue;
    EXPECT_EQ(tk::call("wm", "minsize", top), "900 700");
    // Still the size from the start, although the settings now say otherwise.
    EXPECT_EQ(tk::call("wm", "geometry", top).substr(0, 8), "900x700+");
  }
  std::vector<std::string> boxes, texts;
  for (const auto& top : tk::splitList(tk::call("winfo", "children", "."))) {
    if (tk::call("winfo", "class", top) != "Toplevel") continue;
    for (const auto& w : tk::splitList(tk::call("winfo", "children", top))) {
      std::string cls = tk::call("winfo", "class", w);
      // Collected over both windows in the same order, so boxes[0] and texts[0] belong to the same
      // window.
      if (cls == "TCheckbutton") boxes.push_back(w);
      if (cls == "Text") texts.push_back(w);
    }
  }
  ASSERT_EQ(boxes.size(), 2u);
  ASSERT_EQ(texts.size(), 2u);
  // Both the carriage return with line feed and the lone carriage return in the file arrive as one
  // line feed. "end-1c" leaves out the line feed that a Tk text widget adds after its content.
  EXPECT_EQ(tk::call(texts[0], "get", "1.0", "end-1c"), "first line\nsecond\nthird\n");
  EXPECT_EQ(tk::call(texts[0], "cget", "-state"), "disabled");
  tk::call(texts[0], "insert", "end", "typed");  // ignored while disabled
  EXPECT_EQ(tk::call(texts[0], "get", "1.0", "end-1c"), "first line\nsecond\nthird\n");
  EXPECT_EQ(tk::call(texts[0], "cget", "-wrap"), "word");
  // Both start checked (setting off); unchecking one saves True, the other keeps its state.
  EXPECT_EQ(tk::call(boxes[0], "instate", "selected"), "1");
  ::testing::internal::CaptureStdout();
  // Unchecking gives True, the reverse of the box. The output is compared from its start, so the
  // value must be printed first.
  tk::call(boxes[0], "invoke");
  EXPECT_EQ(::testing::internal::GetCapturedStdout().substr(0, 5), "True\n");
  EXPECT_EQ(valueLine(readFile("data/config.txt"), "changelog"), "changelog=True");
  // The click writes every setting as held in memory, also those the file did not have yet.
  EXPECT_EQ(valueLine(readFile("data/config.txt"), "width"), "width=1000");
  EXPECT_EQ(valueLine(readFile("data/config.txt"), "height"), "height=800");
  EXPECT_EQ(tk::call(boxes[1], "instate", "selected"), "1");
  // Closing a window through its frame deletes it; the others stay.
  tk::call("destroy", tk::call("winfo", "toplevel", boxes[0]));
  tk::update();
  EXPECT_EQ(toplevelTitles().size(), 1u);
}

TEST_F(Shell, ChangelogWithoutItsFileIsAnEmptyWindow) {
  start();
  fs::remove("data/changelog.txt");
  // open() returns a reference and the test does not delete the window: its life is tied to the Tk
  // window, not to a variable here.
  Changelog& w = Changelog::open({640, 480}, "data/icon.png");
  tk::update();
  EXPECT_EQ(w.title(), "Changelog");
  EXPECT_EQ(w.minsize(), std::make_pair(640, 480));
  EXPECT_EQ(w.geometry().substr(0, 8), "640x480+");
  // Without the file neither the text area nor the check box is made, and both pointers stay null.
  // Code that uses them has to check first.
  EXPECT_EQ(w.textInfo, nullptr);
  EXPECT_EQ(w.checkButton, nullptr);
  EXPECT_TRUE(tk::splitList(tk::call("winfo", "children", w.path())).empty());

  // An empty file: an empty read-only text area and the check box.
  writeFile("data/changelog.txt", "");
  Changelog& empty = Changelog::open({640, 480}, "data/icon.png");
  // The next lines go through the pointer, so a null one must end the test here.
  ASSERT_NE(empty.textInfo, nullptr);
  EXPECT_NE(empty.checkButton, nullptr);
  EXPECT_EQ(empty.textInfo->invoke("get", "1.0", "end-1c"), "");
  EXPECT_EQ(empty.textInfo->cget("-state"), "disabled");
  // Closed through Tk, as the user would do it, so that the window counts below leave it out.
  // `empty` must not be used after this.
  tk::call("destroy", empty.path());
  tk::update();

  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so the text is rejected at its first
  // byte.
  writeFile("data/changelog.txt", "\xff\xfe not UTF-8");
  try {
    Changelog::open({640, 480}, "data/icon.png");
    // Reached only when open() did not throw. The try block is used in place of EXPECT_THROW
    // because the message is checked as well.
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "data/changelog.txt is not valid UTF-8");  // the path once
  }
  tk::update();
  // The other one is the window opened at the top of this test while the file was missing.
  EXPECT_EQ(toplevelTitles().size(), 2u);  // the failed one stays, without text

  // Neither a pipe, whatever a writer would send, nor a file larger than any changelog is read.
  fs::remove("data/changelog.txt");
  {
#ifdef _WIN32
    // Windows folders hold no named pipes: a folder is no changelog either.
    fs::create_directory("data/changelog.txt");
#else
    const testing::NamedPipe pipe("data/changelog.txt", "news\n");
#endif
    EXPECT_THROW(Changelog::open({640, 480}, "data/icon.png"), std::runtime_error);
  }
  fs::remove("data/changelog.txt");
  writeFile("data/changelog.txt", "news\n");
  // One byte over the limit, made by extending a small file, so the test has no large text to
  // write.
  fs::resize_file("data/changelog.txt", textfile::kMaxBytes + 1);
  EXPECT_THROW(Changelog::open({640, 480}, "data/icon.png"), std::runtime_error);
  tk::update();
  // The two windows from before and one for each of the two refused files: the window is created
  // before its file is read.
  EXPECT_EQ(toplevelTitles().size(), 4u);
}

TEST_F(Shell, TextBoxesHoldTheirFontsLineSpace) {
  start();
  writeFile("data/changelog.txt", "урожай\n");
  app->changewin(true, true, false, false);  // the editor shown
  app->MW->changelog_button.invoke("invoke");
  // Called directly, so the dialog opens although the settings frame is not the one on the screen.
  app->CE->ex();  // the export choice, then its link dialog with the name box
  tk::update();
  const auto link = findAll(".", "TButton", "Ссылка");
  // link[0] is used next, so exactly one such button must exist.
  ASSERT_EQ(link.size(), 1u);
  tk::call(link[0], "invoke");
  tk::update();
  // The editor's chat text, file name box and colour box, the changelog's text and the name box.
  const std::vector<std::string> boxes = findAll(".", "Text");
  ASSERT_EQ(boxes.size(), 5u);
  for (const auto& box : boxes) {
    SCOPED_TRACE(box);
    auto pixels = [&](const char* option) { return std::stoi(tk::call(box, "cget", option)); };
    EXPECT_EQ(pixels("-highlightthickness"), 0);  // no focus ring
    // The height left for text: border, focus ring and inner padding are each taken off twice, for
    // top and bottom. Letters with parts below the line would be cut if this were less than one
    // line of the font.
    const int inner = std::stoi(tk::call("winfo", "height", box)) -
                      2 * (pixels("-borderwidth") + pixels("-highlightthickness") + pixels("-pady"));
    const std::string font = tk::call(box, "cget", "-font");
    EXPECT_GE(inner, std::stoi(tk::call("font", "metrics", font, "-linespace"))) << font;
  }
  const auto entries = findAll(app->CE->path(), "Entry");
  // The frame's widgets exist from the start, hidden or not, so they can be inspected without
  // switching to it. The count keeps the loop below from passing on an empty list.
  EXPECT_EQ(entries.size(), 8u);  // the settings rows of numbers
  for (const auto& entry : entries) EXPECT_EQ(tk::call(entry, "cget", "-highlightthickness"), "0") << entry;
}

#ifndef _WIN32  // the toolkit's own dialogs; Windows has native ones
TEST_F(Shell, ToolkitDialogsKeepALightLookOfTheirOwn) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows shows its own dialogs, not the toolkit's";
#endif
  start();
  const struct {
    tk::DialogKind kind;
    const char* window;
  } dialogs[] = {{tk::DialogKind::OpenFile, ".__tk_filedialog"},
                 {tk::DialogKind::SaveFile, ".__tk_filedialog"},
                 {tk::DialogKind::ChooseDirectory, ".__tk_choosedir"}};
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.window);
    // Counts the widgets checked, because a dialog with other window names would otherwise pass
    // without a single check.
    int looked = 0;
    // Runs while the dialog waits for its answer: every themed label, button and check box as
    // it is drawn in its present state, then the dialog is closed.
    tk::Command look([&] {
      for (const char* cls : {"TLabel", "TButton", "TCheckbutton"}) {
        for (const auto& w : findAll(d.window, cls)) {
          std::string style = tk::call(w, "cget", "-style");
          // A widget with no style of its own is drawn with the style named after its class.
          if (style.empty()) style = cls;
          const std::string state = tk::call(w, "state");
          const bool disabled = state.find("disabled") != std::string::npos;
          // A disabled widget under the pointer reports both states, and the disabled look wins.
          const bool active = !disabled && state.find("active") != std::string::npos;  // under the pointer
          EXPECT_EQ(app->style.lookup(style, "-background", state), active ? "#ececec" : "#d9d9d9")
              << w << " " << state;
          EXPECT_EQ(app->style.lookup(style, "-foreground", state), disabled ? "#a3a3a3" : "black") << w;
          EXPECT_EQ(app->style.lookup(style, "-font", state), "TkDefaultFont") << w;
          ++looked;
        }
      }
      const auto cancel = findAll(d.window, "TButton", "Cancel");
      // The dialog waits until it is answered, so it has to be closed from in here on either path.
      if (cancel.size() == 1) {
        tk::call(cancel[0], "invoke");
      } else {
        ADD_FAILURE() << "no Cancel button";
        tk::call("destroy", d.window);  // the dialog then fails instead of waiting forever
      }
    });
    // ask() below does not return while the dialog is open, so the check is scheduled beforehand
    // and runs 100 ms later from the dialog's own event loop.
    tk::call("after", 100, look);
    // The empty string is what a cancelled dialog gives, so this shows that the Cancel button was
    // really pressed.
    EXPECT_EQ(tk::dialogs().ask(d.kind, {}), "");
    EXPECT_GE(looked, 5);  // "Directory:", the name's label, OK, Cancel, the folder-up button
  }
  // The program's own widgets keep the program's styles.
  EXPECT_EQ(app->style.lookup("TLabel", "-background"), "#13161d");
  // Without a state the "!active" entry of the map applies, so the answer is black and not the
  // configured #232323.
  EXPECT_EQ(app->style.lookup("TButton", "-background"), "black");
}
#endif

TEST_F(Shell, DialogWindowSizeBackgroundAndIconFallback) {
  start();
  // Loaded before the file is removed below, as the measure for the icon's size.
  const tk::Photo icon("data/icon.png");
  // The round with the icon has to come first, since the second round deletes the file for good.
  for (bool withIcon : {true, false}) {
    if (!withIcon) fs::remove("data/icon.png");
    ::testing::internal::CaptureStdout();
    auto w = std::make_unique<MessageWindow>(*app->MW);
    tk::update();
    // A missing icon is no reported problem for this window, unlike at the start of the program:
    // nothing is printed.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(w->icon != nullptr, withIcon);
    EXPECT_EQ(w->geometry().substr(0, 8), "400x250+");
    EXPECT_EQ(w->minsize(), std::make_pair(400, 250));
    EXPECT_EQ(w->cget("-background"), "#13161d");
    // An empty answer means the window is not tied to the one that opened it.
    EXPECT_EQ(tk::call("wm", "transient", w->path()), "");
    // It can grow, not shrink below its smallest size.
    w->geometry("600x400");
    tk::update();
    EXPECT_EQ(w->geometry().substr(0, 8), "600x400+");
    // Smaller than the minimum in both directions, so Tk has to bring it back to 400 by 250.
    w->geometry("200x100");
    tk::update();
    EXPECT_EQ(w->geometry().substr(0, 8), "400x250+");
    // Asks for the real size in pixels as well, beside the geometry string checked above.
    EXPECT_EQ(tk::call("winfo", "width", w->path()), "400");
    EXPECT_EQ(tk::call("winfo", "height", w->path()), "250");
#ifndef _WIN32
    // The icon the window manager is offered: data/icon.png, else none of ours.
    EXPECT_EQ(iconSize(*w), withIcon ? std::make_pair(icon.width(), icon.height()) : std::make_pair(0, 0));
#endif
    // A frame switch that hides its opener leaves it working.
    app->changewin(true, true, false, false);
    // The opener was only unpacked, not destroyed, so its child window lives on.
    EXPECT_TRUE(w->exists());
    // Toggles the frames back, so that the second round opens its window from a visible start
    // frame too.
    app->changewin(true, true, false, false);
  }
}

}  // namespace
}  // namespace qs
