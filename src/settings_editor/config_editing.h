// STAND-IN for the settings editor frame, until the settings editor's own class replaces this
// file: a frame with isshown/showSelf whose construction checks and repairs data/config.txt.
// Construction: ConfigEditing(parent), parent being the root window; it never packs itself.
#pragma once

#include "shell/frames.h"
#include "shell/general_data.h"
#include "tk/tk.h"

namespace qs {

class ConfigEditing : public tk::Frame, public GeneralData {
 public:
  explicit ConfigEditing(const tk::Widget& parent) : tk::Frame(parent), GeneralData() {
    isshown = false;
    configure("-background", kBackground);
    checkFileValidity();
  }
  void showSelf() { toggleFrame(*this, isshown); }
  // Checks data/config.txt and repairs it, creating a missing one from the default text.
  void checkFileValidity() {
    // TODO(settings editor): call the shared repair of data/config.txt here
    // (settings_editor/config_repair.h, checkFileValidity()) once it is on main.
  }
  void updateInfo() {}
  void updateVals() {}

  bool isshown = false;
};

}  // namespace qs
