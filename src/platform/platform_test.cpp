#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "scratch_dir.h"
#include "tk/tk.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with the test framework.
#include <X11/Xlib.h>

namespace qs::platform {
namespace {

namespace fs = std::filesystem;
using qs::testing::ScratchDir;
using qs::testing::writeFile;

TEST(PrivateFont, OnlyRealFontFilesRegister) {
  ScratchDir dir;
  writeFile("data/fake.ttf", "not a font at all");
  struct Case {
    std::string path;
    bool added;
  } cases[] = {
      {"data/minecraft.ttf", true},
      {"data/missing.ttf", false},
      {"data/fake.ttf", false},
      {"data/changelog.txt", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(registerPrivateFont(c.path), c.added) << c.path;
}

TEST(PrivateFont, TheToolkitSeesTheRegisteredFamily) {
  ScratchDir dir;
  ASSERT_TRUE(registerPrivateFont("data/minecraft.ttf"));
  tk::Tk app;
  auto families = tk::splitList(tk::call("font", "families"));
  EXPECT_NE(std::find(families.begin(), families.end(), "Minecraft Rus Regular"), families.end());
  // A font naming the family resolves to it, not to a fallback.
  EXPECT_EQ(tk::call("font", "actual", std::vector<std::string>{"Minecraft Rus Regular", "10"}, "-family"),
            "Minecraft Rus Regular");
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
