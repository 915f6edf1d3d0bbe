/*
 * Keeps one process-wide set of four show callbacks and toggles frames through it; an empty
 * callback is skipped, so changewin before setFrameSwitch does nothing, and a later setFrameSwitch
 * replaces the whole set.
 */
#include "shell/frames.h"

#include <utility>

namespace qs {
namespace {
FrameSwitch& frameSwitch() {
  static FrameSwitch s;
  return s;
}
}  // namespace

void toggleFrame(const tk::Widget& frame, bool& isshown) {
  if (!isshown) {
    frame.pack("-expand", 1, "-fill", "both");
  } else {
    frame.packForget();
  }
  isshown = !isshown;
}

void setFrameSwitch(FrameSwitch frames) { frameSwitch() = std::move(frames); }

void changewin(bool showMW, bool showTE, bool showCE, bool showRE) {
  const FrameSwitch& s = frameSwitch();
  if (showMW && s.showMW) s.showMW();
  if (showTE && s.showTE) s.showTE();
  if (showCE && s.showCE) s.showCE();
  if (showRE && s.showRE) s.showRE();
}

}  // namespace qs
