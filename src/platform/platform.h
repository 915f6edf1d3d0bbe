// What the program needs of the operating system, behind one small interface. Each operating
// system has one source file (platform_linux.cpp here); the windows' code only sees this header.
#pragma once

#include <optional>
#include <string>

namespace qs::platform {

// Fixed web addresses of the program.
inline constexpr const char* kForumUrl = "https://forum.fernhollow.example/";
inline constexpr const char* kShareBaseUrl = "https://share.fernhollow.example/";

// Makes a font file usable by this process alone (no other program sees it). False for a
// missing file or a file that is not a font.
bool registerPrivateFont(const std::string& path);

// Asks the desktop to open a web address or a file (the image viewer); does not wait.
// False when the helper program could not be started.
bool openUrl(const std::string& url);
bool openFile(const std::string& path);

// The OCR engine's program: Tesseract-OCR/tesseract under the working directory when that file
// exists, else the path of "tesseract" found on PATH; nullopt when neither exists.
std::optional<std::string> ocrProgram();

// From now on an error that the display server reports is printed to standard error and the
// program goes on (by default the process would end). Call before the toolkit is started.
void reportDisplayErrors();

// True when the keyboard layout active on the given X display is Russian. `display` is the
// Xlib Display* of the toolkit (void* here so that callers need no X headers).
bool isRussianLayout(void* display);

// The key codes, as the toolkit's key events report them, of the physical keys that carry the
// letters V, C, X and A on a Latin keyboard, whatever the active layout puts on them; 0 for a
// key the keyboard does not have.
struct ClipboardKeys {
  int v = 0;
  int c = 0;
  int x = 0;
  int a = 0;
};
ClipboardKeys clipboardKeyCodes(void* display);

}  // namespace qs::platform
