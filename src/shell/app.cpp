/*
 * Builds the root window in an order that later steps depend on: a usable size, icon and font,
 * then the styles, then the four frames, and after them the optional changelog window and the
 * label. A missing icon or font does not stop the start; it is printed and gathered in errors,
 * which is handed to the main window. The global config is read here, so it must exist first. The
 * destructor unhooks frame switching and then removes the parts in reverse order.
 */
#include "shell/app.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "editor/text_editing.h"
#include "recognition/recognition.h"
#include "settings/config.h"
#include "settings_editor/config_editing.h"
#include "shell/changelog.h"
#include "shell/keys.h"
#include "shell/main_window.h"
#include "shell/style_table.h"

namespace qs {
namespace {
// Flushed at once, so that a reader of redirected output gets the line while the program is still
// running.
void problem(std::vector<std::string>& errors, const char* text) {
  std::puts(text);
  std::fflush(stdout);
  errors.emplace_back(text);
}
}  // namespace

App::App(const std::string& title, std::pair<int, int> size, const std::string& iconPath)
    : tk::Tk(), GeneralData() {
#ifdef _WIN32
  // The toolkit's Windows window procedures run its idle work as soon as the first windows
  // exist, which would show the root window half-built, and show it also to a start-up that then
  // fails: it stays hidden until it is whole.
  tk::call("wm", "withdraw", path());
#endif
  errors.clear();
  this->title(title);
  // Keeps the size as asked for the message. From the next line on, size is the usable one, for
  // example 900x700 for -5x700, and it also serves as the minimum size and the changelog window's
  // size.
  const std::pair<int, int> wanted = size;
  size = usableWindowSize(size.first, size.second);
  if (size != wanted) {
    const std::string line = "Window size " + std::to_string(wanted.first) + "x" +
                             std::to_string(wanted.second) + " cannot be used, using " +
                             std::to_string(size.first) + "x" + std::to_string(size.second);
    std::puts(line.c_str());
    std::fflush(stdout);
  }
  geometry(std::to_string(size.first) + "x" + std::to_string(size.second));
  minsize(size.first, size.second);
  try {
    // The member is set only after loading and applying both succeed; an error in either leaves
    // icon null.
    auto photo = std::make_unique<tk::Photo>(iconPath);
    iconphoto(*photo);
    icon = std::move(photo);
  } catch (const tk::Error&) {
    problem(errors, "Icon not found");
  }
  if (!loadfont("data/minecraft.ttf")) problem(errors, "Font not found");
  bgcolor = kBackground;
  // ttk keeps style settings per theme, so the theme is chosen before defineStyles(), which also
  // needs bgcolor.
  style.themeUse("alt");
  defineStyles();
  // No focus ring around text boxes and entries, as on the desktop the program was made for:
  // X11's ring of 1 px took two lines of pixels from boxes one text line high.
  tk::call("option", "add", "*Text.highlightThickness", 0);
  // Tk reads the option database when a widget is created, so these options must be added before
  // the frames are built.
  tk::call("option", "add", "*Entry.highlightThickness", 0);

  TE = std::make_unique<TextEditing>(*this);
  MW = std::make_unique<MainWindow>(*this, errors);
  CE = std::make_unique<ConfigEditing>(*this);
  RE = std::make_unique<Recognition>(*this);
  setFrameSwitch({[this] { MW->showSelf(); }, [this] { TE->showSelf(); }, [this] { CE->showSelf(); },
                  [this] { RE->showSelf(); }});
  MW->showSelf();
  // open() throws when the changelog exists but cannot be read; the error then leaves this
  // constructor, on Windows with the root window still hidden.
  if (config->gvBool("changelog")) Changelog::open(size, iconPath);
  mark = std::make_unique<tk::Widget>(*this, "ttk::label", "-text", "Made for Fernhollow Minecraft Role Play",
                                      "-style", "TLabel");
  mark->place("-anchor", "se", "-relx", 1.0, "-rely", 1.0);
#ifdef _WIN32
  tk::call("wm", "deiconify", path());
#endif
}

// Defined here because the header only forward-declares the frame types, and unique_ptr needs them
// complete to delete them. The switch callbacks hold this, so they are cleared before the frames
// go.
App::~App() {
  setFrameSwitch({});
  mark.reset();
  RE.reset();
  CE.reset();
  MW.reset();
  TE.reset();
}

void App::defineStyles() {
  using P = tk::Style::Pair;
  style.configure("TButton", {{"-background", "#232323"}, {"-foreground", "white"}});
  style.configure("TLabel", {{"-background", bgcolor}, {"-foreground", "#f0f0f0"}});
  style.configure("TButton", "-font", gameFont(10));
  style.configure("TLabel", "-font", gameFont(10));
  style.configure("hex.TButton", "-font", gameFont(14));
  // ttk takes the first entry whose state matches, so disabled must stand before !active, which a
  // disabled button can match too.
  style.map("TButton", "-background",
            {P{"disabled", "#202020"}, P{"!active", "black"}, P{"active", "#062c21"}});
  style.map("TButton", "-foreground", {P{"!disabled", "#f0f0f0"}, P{"disabled", "#808080"}});
  style.map("TButton", "-focuscolor", {P{"!active", "black"}, P{"active", "#062c21"}});
  style.configure("TCheckbutton", {{"-foreground", "#f0f0f0"}, {"-focuscolor", "#13161d"}});
  style.map("TCheckbutton", "-background", {P{"!disabled", "#13161d"}});
  style.map("TCheckbutton", "-indicatorcolor", {P{"!disabled", "#03060d"}});

  // Both lists run parallel to colorArr by index; clearing them first keeps that true if this runs
  // again.
  colorArr2.clear();
  reverseArr.clear();
  for (const auto& c : colorArr) {
    colorArr2.push_back(hoverColor(c));
    reverseArr.push_back(textColor(c));
  }
  for (std::size_t i = 0; i < colorArr.size(); ++i) {
    std::string name = std::to_string(i) + ".TButton";
    style.configure(name, {{"-background", "#" + colorArr[i]}, {"-foreground", "#" + reverseArr[i]}});
    style.configure(name, "-font", gameFont(10));
    // Styles 16 to 19 get a font with a feature of their own: 17 takes featuresArr[1].
    if (i > 15 && i < 20) style.configure(name, "-font", gameFont(10, featuresArr[i - 16]));
    std::vector<P> background{{"!active", "#" + colorArr[i]}, {"active", "#" + colorArr2[i]}};
    style.map(name, "-background", background);
    style.map(name, "-foreground", {P{"!disabled", "#" + reverseArr[i]}});
    style.map(name, "-focuscolor", background);
  }
  std::vector<P> rename1{{"!active", "#000000"}, {"active", "#062c21"}};
  style.map("rename1.TButton", "-background", rename1);
  style.map("rename1.TButton", "-focuscolor", rename1);
  std::vector<P> rename2{{"!active", "#2b874a"}, {"active", "#5ba76a"}};
  style.map("rename2.TButton", "-background", rename2);
  style.map("rename2.TButton", "-focuscolor", rename2);
}

}  // namespace qs
