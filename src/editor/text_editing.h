// STAND-IN for the text editor frame, until the editor's own class replaces this file: the
// least the root window needs (a frame with isshown/showSelf, updateValues and the status line).
// Construction: TextEditing(parent), parent being the root window; it never packs itself.
#pragma once

#include <string>

#include "settings/config.h"
#include "shell/app.h"
#include "shell/frames.h"
#include "shell/general_data.h"
#include "tk/poster.h"
#include "tk/tk.h"

namespace qs {

class TextEditing : public tk::Frame, public GeneralData {
 public:
  explicit TextEditing(const tk::Widget& parent)
      : tk::Frame(parent), GeneralData(), waitingLable(*this, "ttk::label", "-text", "") {
    isshown = false;
    updateValues();
    waitingLable.place("-relx", 0.305, "-rely", 0.89, "-relwidth", 0.5, "-relheight", 0.03);
  }

  void showSelf() { toggleFrame(*this, isshown); }
  // The settings push: re-reads renamingTurnOff and lightOverwriting.
  void updateValues() {
    renamingTurnOff = config->gvBool("renamingTurnOff");
    lightOverwriting = config->gvBool("lightOverwriting");
  }
  // The status line, now (UI thread) or posted from any thread to the editor of `root`.
  void setStatus(const std::string& text) { waitingLable.configure("-text", text); }
  static void postStatus(const std::string& text);
  // Waits for the editor's worker threads (none here).
  void joinWorkers() {}

  bool isshown = false;
  bool renamingTurnOff = false;
  bool lightOverwriting = false;
  tk::Widget waitingLable;
};

inline void TextEditing::postStatus(const std::string& text) {
  tk::post([text] {
    if (root != nullptr && root->TE) root->TE->setStatus(text);
  });
}

}  // namespace qs
