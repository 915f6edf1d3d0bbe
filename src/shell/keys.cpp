#include "shell/keys.h"

#include <cctype>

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
    char latin;
  };
  // The "Clear" row of the table has no physical key on an X keyboard.
  const Row rows[] = {
      {codes.v, "<<Paste>>", 'v'},
      {codes.c, "<<Copy>>", 'c'},
      {codes.x, "<<Cut>>", 'x'},
      {codes.a, "<<SelectAll>>", 'a'},
  };
  // With a Latin group in the keymap the toolkit already turned the press into the letter and
  // ran its own binding; generating the event again would paste twice.
  bool latin = event.keysym.size() == 1 && std::tolower(static_cast<unsigned char>(event.keysym[0])) >= 'a' &&
               std::tolower(static_cast<unsigned char>(event.keysym[0])) <= 'z';
  for (const Row& row : rows) {
    if (row.code == 0 || event.keycode != row.code) continue;
    if (latin && std::tolower(static_cast<unsigned char>(event.keysym[0])) == row.latin) continue;
    tk::call("event", "generate", event.widget, row.virtualEvent);
  }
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
