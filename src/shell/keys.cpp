#include "shell/keys.h"

#include "platform/platform.h"
#include "tk/tk.h"

namespace qs {

bool is_ru_lang_keyboard() { return platform::isRussianLayout(tk::display()); }

void keys(const KeyEvent& event) {
  if (!is_ru_lang_keyboard()) return;
  platform::ClipboardKeys codes = platform::clipboardKeyCodes(tk::display());
  struct Row {
    int code;  // 0: no such physical key here
    const char* virtualEvent;
  };
  // The "Clear" row of the table has no physical key on an X keyboard.
  const Row rows[] = {
      {codes.v, "<<Paste>>"},
      {codes.c, "<<Copy>>"},
      {codes.x, "<<Cut>>"},
      {codes.a, "<<SelectAll>>"},
  };
  // With a Latin group in the keymap the toolkit may already have seen the Latin letter and
  // generated the event through its own binding; doing it again would paste twice.
  auto servedByToolkit = [&](const char* virtualEvent) {
    std::string sequence = "<Control-Key-" + event.keysym + ">";
    for (const auto& s : tk::splitList(tk::call("event", "info", virtualEvent))) {
      if (s == sequence) return true;
    }
    return false;
  };
  for (const Row& row : rows) {
    if (row.code == 0 || event.keycode != row.code) continue;
    if (servedByToolkit(row.virtualEvent)) continue;
    tk::call("event", "generate", event.widget, row.virtualEvent);
  }
}

tk::Command bindKeys() {
  // The toolkit's X11 bindings make Ctrl+A "line start"; players expect it to select all, as it
  // does on the desktop the program was first made for and under the Russian layout here.
  tk::call("event", "delete", "<<LineStart>>", "<Control-Key-a>", "<Control-Lock-Key-A>");
  tk::call("event", "add", "<<SelectAll>>", "<Control-Key-a>", "<Control-Lock-Key-A>");
  return tk::bindEvent(".", "<Control-KeyPress>", "%k %W %K", [](const tk::Args& a) {
    keys(KeyEvent{std::stoi(a.at(0)), a.at(1), a.at(2)});
  });
}

int fontFlags(bool isPrivate, bool enumerable) {
  return (isPrivate ? FR_PRIVATE : 0) | (!enumerable ? FR_NOT_ENUM : 0);
}

bool loadfont(const std::string& fontpath, bool isPrivate, bool enumerable) {
  // fontconfig's application fonts are always private to this process and not listed to
  // others, so the flags change nothing here.
  (void)fontFlags(isPrivate, enumerable);
  return platform::registerPrivateFont(fontpath);
}

}  // namespace qs
