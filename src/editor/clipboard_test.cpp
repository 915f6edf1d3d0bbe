// Paste from a clipboard without text, and from one whose owner (another client) never answers.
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

TEST_F(Clipboard, PasteWithoutTextEmptiesButAFailedPasteKeepsTheText) {
  struct Case {
    const char* what;
    bool silentOwner;  // else: the clipboard holds only a picture
    bool fails;
    const char* text;
    const char* red;
  } cases[] = {
      {"only a picture on the clipboard", false, false, "\n", ""},
      // The toolkit gives up after a few seconds; the handler ends with the failure.
      {"an owner that never answers", true, true, "Al: keep me\n", "1.0 1.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setText("Al: keep me");
    select("1.0", "1.2");
    pressCode(1);
    std::unique_ptr<SilentOwner> owner;
    if (c.silentOwner) {
      owner = std::make_unique<SilentOwner>();
      ASSERT_TRUE(owner->ok());
      // Until the toolkit has seen that it lost the clipboard, it answers a paste itself.
      pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    } else {
      tk::call("clipboard", "clear");
      tk::call("clipboard", "append", "-type", "image/png", "--", "\x89PNG");
    }
    if (c.fails) {
      EXPECT_THROW(press(te->pasteButton), tk::Error);
    } else {
      EXPECT_NO_THROW(press(te->pasteButton));
    }
    EXPECT_EQ(text(), c.text);
    EXPECT_EQ(te->inputText.invoke("tag", "ranges", "fe3f3f"), c.red);
  }
}

}  // namespace
}  // namespace qs::testing
