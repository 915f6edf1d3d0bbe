// The changelog window: data/changelog.txt read-only, and the check box "Больше не показывать"
// that switches the setting `changelog` and saves the settings file at once.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "shell/general_data.h"
#include "tk/tk.h"

namespace qs {

class Changelog : public tk::Toplevel, public GeneralData {
 public:
  // A top-level window of the root window, `size` (width, height) and never smaller. When
  // data/changelog.txt exists but cannot be read as UTF-8 the window stays without text area
  // and check box, and failure() holds the error.
  Changelog(std::pair<int, int> size, const std::string& iconPath);
  // Opens one that lives until its window is closed (nobody holds it); throws the read failure
  // after the window was opened.
  static Changelog& open(std::pair<int, int> size, const std::string& iconPath);

  // The check box's command, after the toolkit toggled `enabled`.
  void change();
  std::exception_ptr failure() const { return failure_; }

  tk::BooleanVar enabled;
  std::unique_ptr<tk::Photo> icon;
  std::unique_ptr<tk::Widget> textInfo;
  std::unique_ptr<tk::Widget> checkButton;

 private:
  tk::Command changeCommand_;
  std::exception_ptr failure_;
};

}  // namespace qs
