// The start frame: the screenshot choice with its wrapped path label, the start-up problems,
// the forum button, the changelog button and "Начать", which enters the editor.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/frames.h"
#include "shell/general_data.h"
#include "tk/tk.h"

namespace qs {

class MainWindow : public tk::Frame, public GeneralData {
 public:
  // Builds the frame hidden. `errors`: the root window's start-up problems, one per line on
  // the label. Throws when data/icon2.png cannot be read.
  MainWindow(const tk::Widget& parent, const std::vector<std::string>& errors);

  void show_changelog();
  void changeWindow();
  void askInput();
  void showSelf() { toggleFrame(*this, isshown); }
  void setCacheData();
  void openLink();

  std::pair<int, int> size_changelog;
  std::string icon_path;
  bool isshown = false;
  std::string inputfile;  // the chosen screenshot, never with the label's line breaks

  tk::Widget startButton = tk::Widget::wrap("");
  tk::Widget inputfileButton = tk::Widget::wrap("");
  tk::Widget inputfileText = tk::Widget::wrap("");
  tk::Widget errorsLabel = tk::Widget::wrap("");
  std::unique_ptr<tk::Photo> fhlogo;
  tk::Widget fhButton = tk::Widget::wrap("");
  tk::Widget changelog_button = tk::Widget::wrap("");

 private:
  tk::Command startCommand_, inputCommand_, linkCommand_, changelogCommand_;
};

// Whether "Начать" accepts the path: its last four characters are "jpeg", ".jpg" or ".png".
bool acceptedScreenshot(const std::string& path);

}  // namespace qs
