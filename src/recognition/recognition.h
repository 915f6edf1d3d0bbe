// STAND-IN for the recognition frame, until the recognition frame's own class replaces this
// file: a frame with isshown/showSelf. Construction: Recognition(parent), parent being the root
// window; it never packs itself.
#pragma once

#include "shell/frames.h"
#include "shell/general_data.h"
#include "tk/tk.h"

namespace qs {

class Recognition : public tk::Frame, public GeneralData {
 public:
  explicit Recognition(const tk::Widget& parent) : tk::Frame(parent), GeneralData() {
    isshown = false;
    configure("-background", kBackground);
  }
  void showSelf() { toggleFrame(*this, isshown); }
  // Waits for the frame's worker threads (none here).
  void joinWorkers() {}

  bool isshown = false;
};

}  // namespace qs
