// Paste from a clipboard without text, from one whose owner (another client) never answers, and
// from one whose owner offers an emoji.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "editor_fixture.h"

// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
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

// Takes the CLIPBOARD on a connection of its own and answers, as other programs do, requests for
// UTF8_STRING with `text` and for Latin-1 text (STRING) with `latin1`, until destroyed.
class AnsweringOwner {
 public:
  AnsweringOwner(std::string text, std::string latin1)
      : text_(std::move(text)), latin1_(std::move(latin1)), dpy_(XOpenDisplay(nullptr)) {
    if (!dpy_) return;
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(dpy_, XInternAtom(dpy_, "CLIPBOARD", False), win_, CurrentTime);
    XSync(dpy_, False);
    thread_ = std::thread([this] { serve(); });
  }
  ~AnsweringOwner() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }

 private:
  void serve() {
    const Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
    while (!stop_) {
      if (XPending(dpy_) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type != SelectionRequest) continue;
      XSelectionRequestEvent& req = ev.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = req.requestor;
      reply.xselection.selection = req.selection;
      reply.xselection.target = req.target;
      reply.xselection.time = req.time;
      reply.xselection.property = 0;
      if (req.target == utf8 || req.target == XA_STRING) {
        const std::string& bytes = req.target == utf8 ? text_ : latin1_;
        XChangeProperty(dpy_, req.requestor, req.property, req.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        reply.xselection.property = req.property;
      }
      XSendEvent(dpy_, req.requestor, False, 0, &reply);
      XFlush(dpy_);
    }
  }

  std::string text_, latin1_;
  Display* dpy_;
  Window win_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

using Clipboard = EditorFixture;

TEST_F(Clipboard, PasteFromAnotherProgramKeepsEveryCharacter) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  AnsweringOwner owner("a" + emoji + "b", "a?b");
  ASSERT_TRUE(owner.ok());
  // Until the toolkit has seen that it lost the clipboard, it answers a paste itself.
  pumpUntil([] { return false; }, std::chrono::milliseconds(300));
  press(te->pasteButton);
  EXPECT_EQ(text(), "a" + emoji + "b\n");
  EXPECT_EQ(te->inputText.invoke("index", "1.end"), "1.4");  // kept by the widget as a pair
}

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
