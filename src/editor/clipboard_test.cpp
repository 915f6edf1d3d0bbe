// Paste from a clipboard whose owner never answers: another client holds the selection.
#include <gtest/gtest.h>

#include "editor_fixture.h"

// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace qs::testing {
namespace {

// Takes the CLIPBOARD on a connection of its own and never reads its events, so every request
// for the clipboard's text goes unanswered.
class SilentOwner {
 public:
  SilentOwner() : dpy_(XOpenDisplay(nullptr)) {
    if (!dpy_) return;
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(dpy_, XInternAtom(dpy_, "CLIPBOARD", False), win_, CurrentTime);
    XSync(dpy_, False);
  }
  ~SilentOwner() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }

 private:
  Display* dpy_;
  Window win_ = 0;
};

using Clipboard = EditorFixture;

TEST_F(Clipboard, PasteFromAnOwnerThatNeverAnswersKeepsTheText) {
  setText("Al: keep me");
  select("1.0", "1.2");
  pressCode(1);
  SilentOwner owner;
  ASSERT_TRUE(owner.ok());
  // The handler ends with the failure (the toolkit gives up after a few seconds).
  EXPECT_THROW(press(te->pasteButton), tk::Error);
  EXPECT_EQ(text(), "Al: keep me\n");
  EXPECT_EQ(te->inputText.invoke("tag", "ranges", "fe3f3f"), "1.0 1.2");
}

}  // namespace
}  // namespace qs::testing
