// loadfont's flags reach the system's font table: a private registration is this process's
// alone, a public one is seen by another process (tests/support/font_probe_windows.cpp). Wine
// lists a font registered with FR_NOT_ENUM all the same, so that flag is not checked here.
// Before windows.h, whose macros of the same names would replace its FR_ constants.
#include "shell/keys.h"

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

const std::wstring kFamily = L"Minecraft Rus Regular";

TEST(LoadFont, TheDefaultRegistrationIsThisProcesssAlone) {
  testing::ScratchDir dir;
  ASSERT_FALSE(anotherProcessSees(kFamily)) << "the family is installed on this system";
  ASSERT_TRUE(loadfont("data/minecraft.ttf"));
  EXPECT_FALSE(anotherProcessSees(kFamily));
}

TEST(LoadFont, APublicRegistrationIsSeenByAnotherProcess) {
  testing::ScratchDir dir;
  ASSERT_FALSE(anotherProcessSees(kFamily)) << "the family is installed on this system";
  // A public registration lasts for the whole session: it is taken back at the end.
  struct Unregister {
    std::wstring path;
    ~Unregister() { RemoveFontResourceExW(path.c_str(), 0, nullptr); }
  } unregister{fs::absolute("data/minecraft.ttf").native()};
  ASSERT_TRUE(loadfont("data/minecraft.ttf", false, true));
  EXPECT_TRUE(anotherProcessSees(kFamily));
}

}  // namespace
}  // namespace qs
