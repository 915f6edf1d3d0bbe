// Ctrl+V, C, X, A under a Russian layout: the display's layout is switched with setxkbmap and
// raw key codes are sent through XTest, as a user's keyboard would.
#include "shell/keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "scratch_dir.h"
#include "settings/config.h"
#include "settings/storage.h"
#include "settings_editor/config_editing.h"
#include "shell/app.h"
#include "editor/text_editing.h"
#include "shell/main_window.h"
#include "shell/message_window.h"

// Last: Xlib's macros clash with the test framework.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace qs {
namespace {

// Runs the whole application on a real display and records in `seen` which virtual events reach
// one entry. Key presses come from a second X connection, so they pass through the server and the
// toolkit's own bindings before `keys` gets them.
class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_file = std::make_unique<Storage>();
    config = std::make_unique<Config>();
    app = std::make_unique<App>("Quillsnap 0.81 by Tovrik", std::make_pair(900, 700), "data/icon.png");
    root = app.get();
    bindings = bindKeys();
    entry = std::make_unique<tk::Widget>(*app->MW, "ttk::entry");
    entry->place("-relx", 0.5, "-rely", 0.3, "-anchor", "center");
    for (const char* ev : {"<<Paste>>", "<<Copy>>", "<<Cut>>", "<<SelectAll>>"}) {
      // Each event appends its name and a space, so comparing the whole string catches a missing
      // event, a wrong one and a doubled one: two pastes give "<<Paste>> <<Paste>> ".
      counters.push_back(tk::bindEvent(entry->path(), ev, "",
                                       [this, ev](const tk::Args&) { seen += std::string(ev) + " "; }));
    }
    xtest = XOpenDisplay(nullptr);
    ASSERT_NE(xtest, nullptr);
  }
  // Runs even when SetUp stopped at its assertion, hence the null check on the connection. The
  // layout belongs to the X server and would outlast this process, so it is put back to us.
  // Commands and the entry go before the application that owns their interpreter and parent, and
  // the settings objects go last.
  void TearDown() override {
    if (xtest) XCloseDisplay(xtest);
    std::system("setxkbmap us");
    counters.clear();
    entry.reset();
    bindings.clear();
    root = nullptr;
    app.reset();
    config.reset();
    storage_file.reset();
  }

  // Loads the keymap first and locks the group afterwards, since the group number only has meaning
  // within the keymap just loaded: in "us,ru" group 0 is us and group 1 is ru.
  void layout(const char* args, int group = 0) {
    ASSERT_EQ(std::system((std::string("setxkbmap ") + args).c_str()), 0) << args;
    XkbLockGroup(xtest, XkbUseCoreKbd, group);
    XSync(xtest, False);
    settle();
  }
  // Events from the other connection arrive asynchronously, so one update could run before they
  // do. Twenty rounds with a 5 ms sleep give them at least 100 ms.
  void settle() {
    for (int i = 0; i < 20; ++i) {
      tk::update();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Ctrl (+ Shift) and the physical key at `code`, pressed while the entry (or `target`) has the
  // focus, with Caps Lock on when `lock`.
  void press(int code, bool shift = false, bool lock = false, const std::string& target = "") {
    // Fake key events go to whichever window has the X focus, so the focus is forced and left to
    // settle before the first one is sent.
    tk::call("focus", "-force", target.empty() ? entry->path() : target);
    settle();
    int ctrl = XKeysymToKeycode(xtest, XStringToKeysym("Control_L"));
    int shiftCode = XKeysymToKeycode(xtest, XStringToKeysym("Shift_L"));
    // The lock is set and cleared as a modifier state, without pressing the Caps Lock key; it must
    // be cleared again or the next press would still carry it.
    if (lock) XkbLockModifiers(xtest, XkbUseCoreKbd, LockMask, LockMask);
    XTestFakeKeyEvent(xtest, ctrl, True, 0);
    if (shift) XTestFakeKeyEvent(xtest, shiftCode, True, 0);
    XTestFakeKeyEvent(xtest, code, True, 0);
    XTestFakeKeyEvent(xtest, code, False, 0);
    if (shift) XTestFakeKeyEvent(xtest, shiftCode, False, 0);
    XTestFakeKeyEvent(xtest, ctrl, False, 0);
    if (lock) XkbLockModifiers(xtest, XkbUseCoreKbd, LockMask, 0);
    XSync(xtest, False);
    settle();
  }

  // Declared first, so it exists before SetUp opens files by relative path and is destroyed after
  // the other members.
  testing::ScratchDir dir;
  std::unique_ptr<App> app;
  std::vector<tk::Command> bindings;
  std::unique_ptr<tk::Widget> entry;
  std::vector<tk::Command> counters;
  std::string seen;
  Display* xtest = nullptr;
};

// The Ctrl+Shift+V row shows the difference between the two routes: under us the keysym is V
// without Lock, which matches neither <Control-Key-v> nor <Control-Lock-Key-V>, so nothing comes;
// under ru `keys` goes by key code and ignores Shift, so a paste comes.
TEST_F(Keys, EachClipboardKeyGivesItsEventOnceUnderEveryLayout) {
  struct Layout {
    const char* args;
    int group;
    bool russian;
  } layouts[] = {
      {"us", 0, false},
      {"ru", 0, true},
      {"-layout us,ru", 1, true},  // Russian active, a Latin group in the keymap
      {"-layout us,ru", 0, false},
  };
  for (const auto& l : layouts) {
    layout(l.args, l.group);
    EXPECT_EQ(is_ru_lang_keyboard(), l.russian) << l.args << " group " << l.group;
    auto codes = platform::clipboardKeyCodes(tk::display());
    // What reaches the entry: under the Russian layout every key of the table, once; under
    // another layout only what the toolkit's own bindings make of the press (Ctrl+A selects all
    // under every layout).
    struct Key {
      int code;
      bool shift;
      bool lock;
      const char* russian;
      const char* other;
    } keysPressed[] = {
        {codes.v, false, false, "<<Paste>> ", "<<Paste>> "},
        {codes.v, true, false, "<<Paste>> ", ""},
        {codes.v, false, true, "<<Paste>> ", "<<Paste>> "},
        {codes.c, false, false, "<<Copy>> ", "<<Copy>> "},
        {codes.c, false, true, "<<Copy>> ", "<<Copy>> "},
        {codes.x, false, false, "<<Cut>> ", "<<Cut>> "},
        {codes.a, false, false, "<<SelectAll>> ", "<<SelectAll>> "},
        {codes.a, false, true, "<<SelectAll>> ", "<<SelectAll>> "},
        {XKeysymToKeycode(xtest, XStringToKeysym("F5")), false, false, "", ""},
        {XKeysymToKeycode(xtest, XStringToKeysym("Delete")), false, false, "", ""},
    };
    // The F5 and Delete rows expect an empty string: a Ctrl press outside the clipboard keys must
    // give no event under either kind of layout.
    for (const auto& k : keysPressed) {
      seen.clear();
      press(k.code, k.shift, k.lock);
      EXPECT_EQ(seen, l.russian ? k.russian : k.other)
          << l.args << " group " << l.group << " code " << k.code << (k.shift ? " +shift" : "")
          << (k.lock ? " +lock" : "");
    }
  }
}

TEST_F(Keys, PasteReplacesTheSelectionInTextsAndEntriesUnderEveryLayout) {
  // The settings row of `x` and the editor's chat text.
  tk::StringVar& x = *std::get<std::unique_ptr<tk::StringVar>>(app->CE->buttons.at(3));
  std::string row;
  // The entry is found by the variable it edits, because the settings editor exposes the variable
  // but the test needs the widget's path to focus it.
  for (const auto& w : tk::splitList(tk::call("winfo", "children", app->CE->contentFrame->path())))
    if (tk::call("winfo", "class", w) == "Entry" && tk::call(w, "cget", "-textvariable") == x.name()) row = w;
  ASSERT_FALSE(row.empty());
  const tk::Widget& chat = app->TE->inputText;
  auto clipboard = [](const char* text) {
    // Clearing first makes the test the clipboard's owner, which append requires; "--" ends the
    // options, so a text starting with a dash would still be taken as text.
    tk::call("clipboard", "clear");
    tk::call("clipboard", "append", "--", text);
  };
  const char* layouts[][2] = {{"us", "0"}, {"ru", "0"}, {"-layout us,ru", "1"}};
  for (const auto& l : layouts) {
    SCOPED_TRACE(l[0]);
    layout(l[0], std::stoi(l[1]));
    const int v = platform::clipboardKeyCodes(tk::display()).v;

    app->changewin(true, false, true, false);  // the settings frame alone
    x.set("47");
    tk::call(row, "selection", "range", 0, "end");
    tk::call(row, "icursor", "end");
    clipboard("12");
    press(v, false, false, row);
    // With the cursor at the end, a paste that kept the selection would give "4712". The second
    // press then finds no selection and inserts after the first "12".
    EXPECT_EQ(x.get(), "12");
    press(v, false, false, row);  // nothing selected any more: at the cursor
    EXPECT_EQ(x.get(), "1212");

    app->changewin(false, true, true, false);  // the editor alone
    chat.invoke("replace", "1.0", "end", "abc def");
    chat.invoke("tag", "add", "sel", "1.0", "1.3");
    // The cursor stands after "def", away from the selected "abc", so the result tells where the
    // text went: a plain paste at the cursor would give "abc defZZ". The expected strings end in a
    // newline because the text widget keeps one after its content.
    chat.invoke("mark", "set", "insert", "1.7");
    clipboard("ZZ");
    press(v, false, false, chat.path());
    EXPECT_EQ(chat.invoke("get", "1.0", "end"), "ZZ def\n");
    EXPECT_EQ(chat.invoke("tag", "ranges", "sel"), "");
    EXPECT_EQ(chat.invoke("index", "insert"), "1.2");
    press(v, false, false, chat.path());
    EXPECT_EQ(chat.invoke("get", "1.0", "end"), "ZZZZ def\n");
    app->changewin(false, true, false, false);  // both hidden again
  }
}

// The binding on "." reaches a widget through its bind tags, which name its own top-level window.
// A field inside the dialog has the dialog there instead, so `keys` does not run for it.
TEST_F(Keys, PressesInOtherTopLevelWindowsAreNotRemapped) {
  layout("ru");
  MessageWindow dialog(*app->MW);
  tk::Widget field(dialog, "ttk::entry");
  field.place("-relx", 0.5, "-rely", 0.5, "-anchor", "center");
  std::string got;
  // The fixture's counters are bound to its own entry, so the dialog's field needs a separate one.
  tk::Command pasted =
      tk::bindEvent(field.path(), "<<Paste>>", "", [&](const tk::Args&) { got += "<<Paste>> "; });
  settle();
  tk::call("focus", "-force", field.path());
  settle();
  int ctrl = XKeysymToKeycode(xtest, XStringToKeysym("Control_L"));
  int v = platform::clipboardKeyCodes(tk::display()).v;
  XTestFakeKeyEvent(xtest, ctrl, True, 0);
  XTestFakeKeyEvent(xtest, v, True, 0);
  XTestFakeKeyEvent(xtest, v, False, 0);
  XTestFakeKeyEvent(xtest, ctrl, False, 0);
  XSync(xtest, False);
  settle();
  // Confirms that the press had the field as its target; otherwise an empty `got` would prove
  // nothing.
  EXPECT_EQ(tk::call("focus"), field.path());
  EXPECT_EQ(got, "");
  EXPECT_EQ(seen, "");
}

}  // namespace
}  // namespace qs
