// The frame protocol of the four full-window frames (start frame, editor, settings editor,
// recognition frame). Each frame class has
//   bool isshown = false;             // true exactly while packed into the root window
//   void showSelf() { toggleFrame(*this, isshown); }
// and is constructed with one argument, its parent (the root window passes itself):
//   explicit TextEditing(const tk::Widget& parent);
// It never packs itself; only showSelf (called by the root window or changewin) does.
#pragma once

#include <functional>

#include "tk/tk.h"

namespace qs {

// The common body of showSelf: packs a hidden frame into its master (expand, fill both) or
// unpacks a shown one, then flips the flag. A toolkit failure leaves the flag as it was.
void toggleFrame(const tk::Widget& frame, bool& isshown);

// How changewin reaches the four frames: set by the root window once it has built them.
struct FrameSwitch {
  std::function<void()> showMW, showTE, showCE, showRE;
};
void setFrameSwitch(FrameSwitch frames);

// Toggles the flagged frames in the order start frame, editor, settings editor, recognition.
// A switch flags the frame it leaves and the frame it enters, e.g. "Начать":
//   changewin(true, true, false, false);
void changewin(bool showMW, bool showTE, bool showCE, bool showRE);

}  // namespace qs
