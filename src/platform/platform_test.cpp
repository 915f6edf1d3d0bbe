// What the platform layer answers the same on every system (each test runs in its own process,
// so a registered font stays in one test).
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "scratch_dir.h"
#include "tk/tk.h"

namespace qs::platform {
namespace {

namespace fs = std::filesystem;
using qs::testing::ScratchDir;
using qs::testing::writeFile;

// Asks the toolkit which family it would really draw with, so a family it cannot find comes back
// as the name of its substitute. The family and the size go in as one list, which keeps a name
// with spaces whole.
std::string actualFamily(const std::string& family) {
  return tk::call("font", "actual", std::vector<std::string>{family, "10"}, "-family");
}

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
      {"data", false},
      {"", false},
  };
  // The refused cases cover a missing file, files whose content is no font, a directory and an
  // empty path.
  for (const auto& c : cases) EXPECT_EQ(registerFont(c.path, 0x30), c.added) << c.path;
}

TEST(PrivateFont, TheToolkitUsesTheRegisteredFamily) {
  ScratchDir dir;
  // Registered before the toolkit starts, so that the family is already there when it looks fonts
  // up.
  ASSERT_TRUE(registerFont("data/minecraft.ttf", 0x30));
  tk::Tk app;
  EXPECT_EQ(actualFamily("Minecraft Rus Regular"), "Minecraft Rus Regular");
}

// The control for the test above: the family must come from the registration, so this fails on a
// machine that has the font installed.
TEST(PrivateFont, WithoutTheRegistrationTheToolkitFallsBack) {
  ScratchDir dir;
  tk::Tk app;
  const std::string family = actualFamily("Minecraft Rus Regular");
  EXPECT_FALSE(family.empty());
  EXPECT_NE(family, "Minecraft Rus Regular");
}

TEST(Process, TheExecutableAndTheEnvironment) {
  const fs::path exe = toFsPath(executablePath());
  // The stem leaves out the extension, so one expectation fits systems with and without ".exe".
  EXPECT_EQ(exe.stem(), "platform_test");
  EXPECT_TRUE(fs::is_regular_file(exe));
  setEnvironment("QS_PLATFORM_TEST_VALUE", "seen");
  const char* value = std::getenv("QS_PLATFORM_TEST_VALUE");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "seen");
}

}  // namespace
}  // namespace qs::platform
