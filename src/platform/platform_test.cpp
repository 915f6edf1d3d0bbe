// What the platform layer answers the same on every system (each test runs in its own process,
// so a registered font stays in one test).
#include "platform/files.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "tk/tk.h"

namespace qs::platform {
namespace {

namespace fs = std::filesystem;
using qs::testing::ScratchDir;
using qs::testing::writeFile;
using Outcome = FileRead::Outcome;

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
  for (const auto& c : cases) EXPECT_EQ(registerFont(c.path, 0x30), c.added) << c.path;
}

TEST(PrivateFont, TheToolkitUsesTheRegisteredFamily) {
  ScratchDir dir;
  ASSERT_TRUE(registerFont("data/minecraft.ttf", 0x30));
  tk::Tk app;
  EXPECT_EQ(actualFamily("Minecraft Rus Regular"), "Minecraft Rus Regular");
}

TEST(PrivateFont, WithoutTheRegistrationTheToolkitFallsBack) {
  ScratchDir dir;
  tk::Tk app;
  const std::string family = actualFamily("Minecraft Rus Regular");
  EXPECT_FALSE(family.empty());
  EXPECT_NE(family, "Minecraft Rus Regular");
}

TEST(RegularFile, WholeFilesAreReadAndEverythingElseIsRefused) {
  ScratchDir dir(false);
  writeFile("four", "a\r\nb");
  writeFile("empty", "");
  fs::create_directory("folder");
  struct Case {
    const char* path;
    std::uint64_t limit;
    Outcome status;
    std::string bytes;
  } cases[] = {
      {"four", 4, Outcome::kOk, "a\r\nb"},
      {"empty", 0, Outcome::kOk, ""},
      {"four", 3, Outcome::kTooLarge, ""},
      {"missing", 100, Outcome::kMissing, ""},
      {"missing/four", 100, Outcome::kMissing, ""},
      {"folder", 100, Outcome::kNotRegular, ""},
  };
  for (const auto& c : cases) {
    const FileRead got = readRegularFile(c.path, c.limit);
    EXPECT_EQ(got.status, c.status) << c.path << " " << got.error.message();
    EXPECT_EQ(got.bytes, c.bytes) << c.path;
  }
}

TEST(Paths, CyrillicAndEmojiNamesReachTheSystemIntact) {
  ScratchDir dir(false);
  const std::string name = "Скриншот 😀 #1.png";
  {
    std::ofstream out(toFsPath(name), std::ios::binary);
    out << "bytes";
  }
  const FileRead got = readRegularFile(name, 100);
  EXPECT_EQ(got.status, Outcome::kOk) << got.error.message();
  EXPECT_EQ(got.bytes, "bytes");
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(".")) listed.push_back(fromFsPath(entry.path().filename()));
  EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end());
  EXPECT_EQ(fromFsPath(toFsPath(name)), name);
}

TEST(Process, TheExecutableAndTheEnvironment) {
  const fs::path exe = toFsPath(executablePath());
  EXPECT_EQ(exe.stem(), "platform_test");
  EXPECT_TRUE(fs::is_regular_file(exe));
  setEnvironment("QS_PLATFORM_TEST_VALUE", "seen");
  const char* value = std::getenv("QS_PLATFORM_TEST_VALUE");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "seen");
}

}  // namespace
}  // namespace qs::platform
