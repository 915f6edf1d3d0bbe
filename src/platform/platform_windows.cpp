// Windows: the wide (UTF-16) Win32 calls everywhere, with the program's UTF-8 converted at each
// one, never the ANSI code page; gdi32 for the private font, user32 for the keyboard layout, the
// shell for pages and images.
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/windows_text.h"

namespace qs::platform {

namespace {

using windows::narrow;
using windows::wide;

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring environmentVariable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);
  }
}

// The shell's "open" of a page or a file. COM is set up for the call on whatever thread makes
// it (the image viewer is asked from the render worker).
bool shellOpen(const std::wstring& target) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (SUCCEEDED(com)) CoUninitialize();
  return result > 32;  // smaller values are the call's error codes
}

}  // namespace

std::string executablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return narrow(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

void setEnvironment(const std::string& name, const std::string& value) {
  // The C runtime's copy of the environment, which libraries read with getenv, and the
  // process's own both change.
  _wputenv_s(wide(name).c_str(), wide(value).c_str());
}

bool registerFont(const std::string& path, int flags) {
  if (path.empty()) return false;
  // The full path: a relative name would be looked for in the system's Fonts folder too.
  const std::wstring name = wide(path);
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n);
    n = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) return false;
  full.resize(n);
  if (!isFile(full)) return false;
  return AddFontResourceExW(full.c_str(), static_cast<DWORD>(flags), nullptr) > 0;
}

std::string findInstalledFont(const std::string& path) {
  const std::wstring name = toFsPath(path).filename().native();
  if (name.empty()) return {};
  PWSTR fonts = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &fonts))) return {};
  const std::wstring candidate = std::wstring(fonts) + L"\\" + name;
  CoTaskMemFree(fonts);
  // The folder's file names ignore case, as the search does.
  return isFile(candidate) ? narrow(candidate) : std::string();
}

bool openUrl(const std::string& url) { return shellOpen(wide(url)); }

bool openFile(const std::string& path) {
  // The toolkit's dialogs give paths with "/", which the shell's file handlers may not take.
  std::wstring file = wide(path);
  for (wchar_t& c : file) {
    if (c == L'/') c = L'\\';
  }
  return shellOpen(file);
}

std::optional<std::string> ocrProgram() {
  const std::string local = "Tesseract-OCR\\tesseract.exe";
  if (isFile(wide(local))) return local;
  const std::wstring dirs = environmentVariable(L"PATH");
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(L';', start);
    if (end == std::wstring::npos) end = dirs.size();
    std::wstring dir = dirs.substr(start, end - start);
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
    if (!dir.empty()) {
      const wchar_t last = dir.back();
      const std::wstring candidate = dir + (last == L'\\' || last == L'/' ? L"" : L"\\") + L"tesseract.exe";
      if (isFile(candidate)) return narrow(candidate);
    }
    start = end + 1;
  }
  return std::nullopt;
}

void reportDisplayErrors() {}  // no display server whose errors end the process

bool isRussianLayout(void*) {
  return windows::isRussianLayoutHandle(reinterpret_cast<std::uintptr_t>(GetKeyboardLayout(0)));
}

ClipboardKeys clipboardKeyCodes(void*) {
  // The toolkit reports a key press's virtual-key code, which names the physical key.
  return ClipboardKeys{'V', 'C', 'X', 'A', 65535};
}

namespace windows {

bool isRussianLayoutHandle(std::uintptr_t handle) {
  return static_cast<std::uint32_t>(handle & 0xffffffffu) == 0x04190419u;
}

}  // namespace windows

}  // namespace qs::platform
