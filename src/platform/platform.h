// What the program needs of the operating system, behind one small interface. Each operating
// system has one source file (platform_linux.cpp, platform_windows.cpp); the rest of the program
// only sees this header and files.h (reading and replacing files, which needs nothing of the
// desktop). Every path is UTF-8 text here; a system whose own form differs (UTF-16 on Windows)
// converts at its calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qs::platform {

// Fixed web addresses of the program.
inline constexpr const char* kForumUrl = "https://forum.fernhollow.example/";
inline constexpr const char* kShareBaseUrl = "https://share.fernhollow.example/";

// --- the process --------------------------------------------------------------------------------

// The running program's own file; empty when the system does not say.
std::string executablePath();

// Sets a variable in this process's environment (seen by libraries that read it later).
void setEnvironment(const std::string& name, const std::string& value);

// --- fonts -------------------------------------------------------------------------------------

// Makes a font file usable by this process's widgets. `flags` are the Windows registration
// flags (FR_PRIVATE 0x10: for this process only; FR_NOT_ENUM 0x20: not listed); where the system
// has no such choice a registration is private and unlisted whatever they say. False for a
// missing file or a file that is not a font.
bool registerFont(const std::string& path, int flags);

// An installed font file whose file name equals the file name of `path`, ignoring case (on
// Windows: in the system's Fonts folder). For "arial.ttf", where no such file is installed,
// the installed match of the family "Arial" when it is one of the metric-compatible families
// "Liberation Sans" or "Arimo". Empty when there is none.
std::string findInstalledFont(const std::string& path);

// --- the desktop -------------------------------------------------------------------------------

// Asks the desktop to open a web address or a file (the image viewer); does not wait.
// False when the helper program could not be started.
bool openUrl(const std::string& url);
bool openFile(const std::string& path);

// The OCR engine's program: Tesseract-OCR/tesseract (Tesseract-OCR\tesseract.exe on Windows)
// under the working directory when that file exists, else the one found on PATH; nullopt when
// neither exists.
std::optional<std::string> ocrProgram();

// From now on an error that the display server reports is printed to standard error and the
// program goes on (by default Xlib ends the process). Call before the toolkit is started; a
// system without such errors (Windows) does nothing.
void reportDisplayErrors();

// --- the keyboard ------------------------------------------------------------------------------

// True when the keyboard layout active for the user-interface thread is Russian. `display` is
// the toolkit's Xlib Display* on X11 (void* here so that callers need no X headers); Windows
// asks the calling thread's layout and ignores it.
bool isRussianLayout(void* display);

// The key codes, as the toolkit's key events report them, of the physical keys that carry the
// letters V, C, X and A on a Latin keyboard, whatever the active layout puts on them, and of the
// Clear key; 0 for a key the keyboard does not have.
struct ClipboardKeys {
  int v = 0;
  int c = 0;
  int x = 0;
  int a = 0;
  int clear = 0;
};
ClipboardKeys clipboardKeyCodes(void* display);

#ifdef _WIN32
namespace windows {
// The layout test on a keyboard layout handle: Russian exactly when its low 32 bits are
// 0x04190419 (language and layout both Russian).
bool isRussianLayoutHandle(std::uintptr_t handle);
}  // namespace windows
#endif

}  // namespace qs::platform
