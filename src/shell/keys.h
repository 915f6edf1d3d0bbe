// Shell utilities: the Ctrl-key remapping under a Russian layout and the private registration
// of the game font.
#pragma once

#include <string>
#include <vector>

#include "tk/tk.h"

namespace qs {

// Registration flags of the font table (values of the Windows flags of the same names).
inline constexpr int FR_PRIVATE = 0x10;
inline constexpr int FR_NOT_ENUM = 0x20;

// The part of a key event that `keys` reads.
struct KeyEvent {
  int keycode = 0;     // %k: the key code (X11's, or the Windows virtual-key code)
  std::string widget;  // %W: the widget that received the press
  std::string keysym;  // %K: the key symbol the active layout gave the press
  int state = 0;       // %s: the modifier mask held (Shift 1, Lock 2, Control 4)
};

// Whether the keyboard layout active on the toolkit's display is the Russian one.
bool is_ru_lang_keyboard();

// The handler of Ctrl+key presses on the root window: under the Russian layout, a press of the
// physical key V, C, X or A generates <<Paste>>, <<Copy>>, <<Cut>> or <<SelectAll>> on the
// widget, unless the toolkit already saw the Latin letter (and so served it itself).
void keys(const KeyEvent& event);

// Keyboard paste (<<Paste>>) into the text or entry widget `widget`: the clipboard's text takes
// the place of the selection, or goes in at the cursor when nothing is selected.
void pasteReplacingSelection(const std::string& widget);

// Binds `keys` to Ctrl+key presses on the root window, makes Ctrl+A select all under every
// layout and keyboard paste replace the selection in every text and entry widget; the bindings
// last as long as the returned commands.
std::vector<tk::Command> bindKeys();

// The flags a registration uses: FR_PRIVATE unless !isPrivate, FR_NOT_ENUM unless enumerable.
int fontFlags(bool isPrivate = true, bool enumerable = false);
// Makes the font file usable by this process's widgets; false when no font was added. Must run
// before any widget or style names the family.
bool loadfont(const std::string& fontpath, bool isPrivate = true, bool enumerable = false);

}  // namespace qs
