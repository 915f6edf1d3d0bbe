// loadfont's flags reach the system's font table: a private registration is this process's
// alone, a public one is seen by another process (tests/support/font_probe_windows.cpp).
// Before windows.h, whose macros of the same names would replace its FR_ constants.
#include "shell/keys.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "scratch_dir.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

// Whether another process finds the family in its font table.
bool anotherProcessSees(const std::wstring& family) {
  std::wstring commandLine = L"font_probe \"" + family + L"\"";
  const std::wstring program = platform::toFsPath(QS_FONT_PROBE).native();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "cannot start " << QS_FONT_PROBE;
    return false;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 2;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  EXPECT_NE(code, 2u);
  return code == 0;
}

TEST(LoadFont, APrivateRegistrationStaysInThisProcessAPublicOneDoesNot) {
  testing::ScratchDir dir;
  const std::wstring family = L"Minecraft Rus Regular";
  ASSERT_FALSE(anotherProcessSees(family)) << "the family is installed on this system";
  ASSERT_TRUE(loadfont("data/minecraft.ttf"));
  EXPECT_FALSE(anotherProcessSees(family));

  // A public registration lasts for the whole session: it is taken back at the end.
  const fs::path publicCopy = fs::absolute("data/public-copy.ttf");
  fs::copy_file("data/minecraft.ttf", publicCopy);
  struct Unregister {
    std::wstring path;
    ~Unregister() { RemoveFontResourceExW(path.c_str(), 0, nullptr); }
  } unregister{publicCopy.native()};
  ASSERT_TRUE(loadfont("data/public-copy.ttf", false, true));
  EXPECT_TRUE(anotherProcessSees(family));
}

}  // namespace
}  // namespace qs
