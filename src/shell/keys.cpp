#include "shell/keys.h"

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tk/tk.h"

namespace qs {

namespace {
// Whether a key sequence such as "<Control-Lock-Key-V>" fires for a press of `keysym` with the
// modifier mask `state` held (the toolkit allows extra modifiers).
bool sequenceMatches(const std::string& sequence, const std::string& keysym, int state) {
  if (sequence.size() < 2 || sequence.front() != '<' || sequence.back() != '>') return false;
  std::vector<std::string> fields;
  const std::string inner = sequence.substr(1, sequence.size() - 2);
  for (std::size_t start = 0;;) {
    std::size_t dash = inner.find('-', start);
    fields.push_back(inner.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  if (fields.back() != keysym) return false;
  fields.pop_back();
  for (const auto& f : fields) {
    if (f == "Key" || f == "KeyPress") continue;
    int mask = f == "Shift" ? 1 : f == "Lock" ? 2 : f == "Control" ? 4 : 0;
    if (mask == 0 || (state & mask) == 0) return false;
  }
  return true;
}
}  // namespace

bool is_ru_lang_keyboard() { return platform::isRussianLayout(tk::display()); }

void keys(const KeyEvent& event) {
  if (!is_ru_lang_keyboard()) return;
  platform::ClipboardKeys codes = platform::clipboardKeyCodes(tk::display());
  struct Row {
    int code;  // 0: no such physical key here
    const char* virtualEvent;
  };
  const Row rows[] = {
      {codes.v, "<<Paste>>"},
      {codes.c, "<<Copy>>"},
      {codes.x, "<<Cut>>"},
      {codes.clear, "<<Clear>>"},
      {codes.a, "<<SelectAll>>"},
  };
  // With a Latin group in the keymap the toolkit may already have seen the Latin letter and
  // generated the event through its own binding (<Control-Key-v>, or <Control-Lock-Key-V> with
  // Caps Lock on); doing it again would paste twice.
  auto servedByToolkit = [&](const char* virtualEvent) {
    for (const auto& s : tk::splitList(tk::call("event", "info", virtualEvent))) {
      if (sequenceMatches(s, event.keysym, event.state)) return true;
    }
    return false;
  };
  for (const Row& row : rows) {
    if (row.code == 0 || event.keycode != row.code) continue;
    if (servedByToolkit(row.virtualEvent)) continue;
    tk::call("event", "generate", event.widget, row.virtualEvent);
  }
}

void pasteReplacingSelection(const std::string& widget) {
  std::string text;
  try {
    text = tk::call("::tk::GetSelection", widget, "CLIPBOARD");
  } catch (const tk::Error&) {
    return;  // no text on the clipboard: nothing changes, as with the toolkit's own bindings
  }
  if (tk::call("winfo", "class", widget) == "Text") {
    // One step for the undo history, as the toolkit's own paste.
    const bool separators = tk::call(widget, "cget", "-autoseparators") == "1";
    if (separators) {
      tk::call(widget, "configure", "-autoseparators", 0);
      tk::call(widget, "edit", "separator");
    }
    if (!tk::call(widget, "tag", "ranges", "sel").empty()) {
      tk::call(widget, "mark", "set", "insert", "sel.first");
      tk::call(widget, "delete", "sel.first", "sel.last");
    }
    tk::call(widget, "insert", "insert", text);
    if (separators) {
      tk::call(widget, "edit", "separator");
      tk::call(widget, "configure", "-autoseparators", 1);
    }
    return;
  }
  try {
    if (tk::call(widget, "selection", "present") == "1") {
      tk::call(widget, "icursor", "sel.first");
      tk::call(widget, "delete", "sel.first", "sel.last");
    }
    tk::call(widget, "insert", "insert", text);
    tk::call("::tk::EntrySeeInsert", widget);
  } catch (const tk::Error&) {
    // A disabled entry, as the toolkit's own binding: the paste does nothing.
  }
}

std::vector<tk::Command> bindKeys() {
  // The toolkit's X11 bindings make Ctrl+A "line start"; players expect it to select all, as it
  // does on the desktop the program was first made for and under the Russian layout here.
  tk::call("event", "delete", "<<LineStart>>", "<Control-Key-a>", "<Control-Lock-Key-A>");
  tk::call("event", "add", "<<SelectAll>>", "<Control-Key-a>", "<Control-Lock-Key-A>");
  std::vector<tk::Command> bindings;
  bindings.push_back(tk::bindEvent(".", "<Control-KeyPress>", "%k %W %K %s", [](const tk::Args& a) {
    keys(KeyEvent{std::stoi(a.at(0)), a.at(1), a.at(2), std::stoi(a.at(3))});
  }));
  // The X11 bindings paste at the cursor and keep the selection; on that desktop, and in the
  // themed entry here, a paste replaces the selection.
  for (const char* widgetClass : {"Text", "Entry"}) {
    bindings.push_back(tk::bindEvent(widgetClass, "<<Paste>>", "%W",
                                     [](const tk::Args& a) { pasteReplacingSelection(a.at(0)); }));
  }
  return bindings;
}

int fontFlags(bool isPrivate, bool enumerable) {
  return (isPrivate ? FR_PRIVATE : 0) | (!enumerable ? FR_NOT_ENUM : 0);
}

bool loadfont(const std::string& fontpath, bool isPrivate, bool enumerable) {
  return platform::registerFont(fontpath, fontFlags(isPrivate, enumerable));
}

}  // namespace qs
