// The Linux facts of the platform layer: fontconfig, XKB, POSIX programs and pipes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "scratch_dir.h"
#include "tk/tk.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with the test framework.
#include <X11/Xlib.h>

namespace qs::platform {
namespace {

namespace fs = std::filesystem;
using qs::testing::ScratchDir;
using qs::testing::writeFile;

std::string lowerName(const std::string& path) {
  std::string n = fs::path(path).filename().string();
  std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
  return n;
}

// fontconfig's application fonts are listed to this process whatever the flags say.
TEST(PrivateFont, TheToolkitListsTheRegisteredFamily) {
  ScratchDir dir;
  ASSERT_TRUE(registerFont("data/minecraft.ttf", 0x30));
  tk::Tk app;
  auto families = tk::splitList(tk::call("font", "families"));
  EXPECT_NE(std::find(families.begin(), families.end(), "Minecraft Rus Regular"), families.end());
}

TEST(InstalledFont, FoundByFileNameWithArialsStandIn) {
  struct Case {
    const char* path;
    const char* expectedFile;  // lower-case file name, or "" for none
  };
  const Case cases[] = {
      {"data/LiberationSans-Regular.ttf", "liberationsans-regular.ttf"},
      {"LIBERATIONSANS-BOLD.TTF", "liberationsans-bold.ttf"},
      // No file of that name here: the metric-compatible family stands in.
      {"arial.ttf", "liberationsans-regular.ttf"},
      {"C:/Windows/Fonts/Arial.TTF", "liberationsans-regular.ttf"},
      {"data/nosuchfont.ttf", ""},
      {"times.ttf", ""},  // only arial.ttf has a stand-in family
  };
  for (const Case& c : cases) {
    const std::string found = findInstalledFont(c.path);
    EXPECT_EQ(found.empty() ? "" : lowerName(found), c.expectedFile) << c.path;
  }
}

TEST(DisplayErrors, ArePrintedAndTheProgramGoesOn) {
  reportDisplayErrors();
  tk::Tk app;
  // Wider than X can draw: the server refuses the label's pixmap.
  tk::call("ttk::label", ".wide", "-text", std::string(5000, 'W'));
  tk::call("place", ".wide", "-x", 0, "-y", 0);  // its natural width, whatever the window's
  tk::call("wm", "deiconify", ".");
  ::testing::internal::CaptureStderr();
  tk::update();
  tk::call("winfo", "pointerxy", ".");  // a round trip: the server's errors have arrived
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("X error: "), std::string::npos) << err;
  tk::call("destroy", ".wide");
  tk::update();
  EXPECT_EQ(tk::call("winfo", "exists", "."), "1");
}

void makeExecutable(const fs::path& p) {
  writeFile(p, "#!/bin/sh\nexit 0\n");
  ::chmod(p.c_str(), 0755);
}

TEST(OcrProgram, LocalCopyFirstThenPath) {
  ScratchDir dir;
  fs::create_directories("bin");
  makeExecutable(dir.path() / "bin" / "tesseract");
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir.path() / "bin").c_str(), 1);
  EXPECT_EQ(ocrProgram(), (dir.path() / "bin" / "tesseract").string());
  fs::create_directories("Tesseract-OCR");
  makeExecutable("Tesseract-OCR/tesseract");
  EXPECT_EQ(ocrProgram(), "Tesseract-OCR/tesseract");
  fs::remove("Tesseract-OCR/tesseract");
  setenv("PATH", (dir.path() / "nothing-here").c_str(), 1);
  EXPECT_EQ(ocrProgram(), std::nullopt);
  setenv("PATH", oldPath.c_str(), 1);
}

TEST(Launcher, AMissingHelperIsReported) {
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", "/nonexistent", 1);
  EXPECT_FALSE(openUrl(kForumUrl));
  EXPECT_FALSE(openFile("/tmp/x.png"));
  setenv("PATH", oldPath.c_str(), 1);
}

TEST(Keyboard, KeyPositionsMatchTheLatinKeysOfAUsLayout) {
  tk::Tk app;
  auto* dpy = static_cast<Display*>(tk::display());
  ASSERT_EQ(std::system("setxkbmap us"), 0);
  ClipboardKeys keys = clipboardKeyCodes(dpy);
  EXPECT_EQ(keys.v, XKeysymToKeycode(dpy, XStringToKeysym("v")));
  EXPECT_EQ(keys.c, XKeysymToKeycode(dpy, XStringToKeysym("c")));
  EXPECT_EQ(keys.x, XKeysymToKeycode(dpy, XStringToKeysym("x")));
  EXPECT_EQ(keys.a, XKeysymToKeycode(dpy, XStringToKeysym("a")));
  EXPECT_FALSE(isRussianLayout(dpy));
  EXPECT_FALSE(isRussianLayout(nullptr));
}

}  // namespace
}  // namespace qs::platform
