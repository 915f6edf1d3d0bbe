// The root window: title, size, icon, the game font, the style table, the four full-window
// frames (TE, MW, CE, RE, built in that order with the root window as parent), the start frame
// shown, the changelog window when the settings ask for it, and the credit label.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/frames.h"
#include "shell/general_data.h"
#include "shell/root.h"
#include "shell/window_size.h"
#include "tk/tk.h"

namespace qs {

class TextEditing;
class MainWindow;
class ConfigEditing;
class Recognition;

class App : public tk::Tk, public GeneralData {
 public:
  App(const std::string& title, std::pair<int, int> size, const std::string& iconPath);
  ~App() override;

  // Frame switching through the root window (see frames.h).
  void changewin(bool showMW, bool showTE, bool showCE, bool showRE) const {
    qs::changewin(showMW, showTE, showCE, showRE);
  }

  std::vector<std::string> errors;
  std::unique_ptr<tk::Photo> icon;
  std::string bgcolor;
  std::vector<std::string> colorArr2;
  std::vector<std::string> reverseArr;
  std::unique_ptr<TextEditing> TE;
  std::unique_ptr<MainWindow> MW;
  std::unique_ptr<ConfigEditing> CE;
  std::unique_ptr<Recognition> RE;
  std::unique_ptr<tk::Widget> mark;

 private:
  void defineStyles();
};

}  // namespace qs
