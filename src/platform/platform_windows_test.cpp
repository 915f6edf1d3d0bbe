// The Windows facts of the platform layer: the keyboard layout handle, the system's Fonts
// folder, the OCR engine's place, the shell's answer for a missing file.
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/platform.h"
#include "scratch_dir.h"

namespace qs::platform {
namespace {

namespace fs = std::filesystem;
using qs::testing::ScratchDir;
using qs::testing::writeFile;

TEST(KeyboardLayout, OnlyTheRussianLanguageAndLayoutCount) {
  struct Case {
    std::uintptr_t handle;
    bool russian;
  } cases[] = {
      {0x04190419u, true},
      {static_cast<std::uintptr_t>(0xffffffff04190419ull), true},  // only the low 32 bits count
      {0x0419u, false},                                             // the language word alone
      {0xf0a80419u, false},                                         // another Russian layout
      {0x04090409u, false},
      {0x04220422u, false},
  };
  for (const auto& c : cases) EXPECT_EQ(windows::isRussianLayoutHandle(c.handle), c.russian) << std::hex << c.handle;
}

TEST(InstalledFont, TheSystemFontsFolderIsSearchedIgnoringCase) {
  PWSTR folder = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &folder)));
  const fs::path fonts(folder);
  CoTaskMemFree(folder);
  const fs::path planted = fonts / "qs-platform-test.ttf";
  std::error_code ec;
  fs::create_directories(fonts, ec);
  // Only the name is looked for. A real font here would be installed for every program that starts
  // meanwhile, and one that vanishes under them leaves them its family with no file (the private-font
  // tests running beside this one then get the system font).
  std::ofstream(planted, std::ios::binary) << "not a font";
  if (!fs::is_regular_file(planted, ec)) GTEST_SKIP() << "the Fonts folder is not writable here";
  const std::string found = findInstalledFont("data/QS-Platform-Test.TTF");
  fs::remove(planted, ec);
  ASSERT_FALSE(found.empty());
  EXPECT_TRUE(fs::equivalent(toFsPath(found).parent_path(), fonts, ec));
  EXPECT_EQ(findInstalledFont("C:/somewhere/qs-not-installed.ttf"), "");
}

TEST(OcrProgram, TheLocalCopyFirstThenPath) {
  ScratchDir dir(false);
  fs::create_directories("bin");
  writeFile("bin/tesseract.exe", "");
  wchar_t oldPath[32768];
  const DWORD had = GetEnvironmentVariableW(L"PATH", oldPath, 32768);
  const std::wstring bin = (dir.path() / "bin").native();
  SetEnvironmentVariableW(L"PATH", (L"C:\\nothing-here;\"" + bin + L"\"").c_str());
  const auto fromPath = ocrProgram();
  ASSERT_TRUE(fromPath.has_value());
  EXPECT_TRUE(fs::equivalent(toFsPath(*fromPath), dir.path() / "bin" / "tesseract.exe"));
  fs::create_directories("Tesseract-OCR");
  writeFile("Tesseract-OCR/tesseract.exe", "");
  EXPECT_EQ(ocrProgram(), "Tesseract-OCR\\tesseract.exe");
  fs::remove("Tesseract-OCR/tesseract.exe");
  SetEnvironmentVariableW(L"PATH", L"C:\\nothing-here");
  EXPECT_EQ(ocrProgram(), std::nullopt);
  SetEnvironmentVariableW(L"PATH", had > 0 ? oldPath : nullptr);
}

TEST(Launcher, AMissingFileIsReported) {
  ScratchDir dir(false);
  EXPECT_FALSE(openFile(fromFsPath(dir.path() / "no such picture.png")));
}

}  // namespace
}  // namespace qs::platform
