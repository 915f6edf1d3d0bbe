// The built program, started as a child process in a scratch copy of data/: the start-up
// order, the exit status of a normal end and of a failed step.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "killed_save.h"
#include "named_pipe.h"
#include "platform/files.h"
#include "program_run.h"
#include "scratch_dir.h"
#include "settings/config.h"
#include "settings/text_file.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::readFile;
using testing::ScratchDir;
using testing::writeFile;

constexpr const char* kTitle = "Quillsnap 0.81 by Tovrik";

ProgramRun runProgram(bool closeIt) { return testing::runProgram(QS_EXE, kTitle, closeIt); }

int occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(Startup, StartsIntoTheStartFrameAndEndsWithStatusZero) {
  ScratchDir dir;
  writeFile("data/config.txt", kDefaultConfigText);
  ProgramRun run = runProgram(true);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.sawWindow);
  EXPECT_EQ(run.width, 900);
  EXPECT_EQ(run.height, 700);
  EXPECT_EQ(run.out.find("Icon not found"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Font not found"), std::string::npos) << run.out;
  EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST(Startup, StepsRunInOrder) {
  ScratchDir dir;
  writeFile("data/config.txt", kDefaultConfigText);
  fs::remove("data/icon.png");
  fs::remove("data/storage.txt");
  ProgramRun run = runProgram(true);
  EXPECT_EQ(run.status, 0) << run.err;
  // Storage first (the file is made), then the settings with their push that reaches nobody,
  // then the renderer's timing line, then the root window's problems.
  EXPECT_TRUE(fs::exists("data/storage.txt"));
  auto push = run.out.find("does not exist yet");
  auto renderer = run.out.find("execution time");
  auto icon = run.out.find("Icon not found");
  ASSERT_NE(push, std::string::npos) << run.out;
  ASSERT_NE(renderer, std::string::npos) << run.out;
  ASSERT_NE(icon, std::string::npos) << run.out;
  EXPECT_LT(push, renderer);
  EXPECT_LT(renderer, icon);
  EXPECT_EQ(occurrences(run.out, "Values have not been updated"), 1) << run.out;
  EXPECT_EQ(run.out.find("Values updated"), std::string::npos) << run.out;
}

TEST(Startup, AMissingSettingsFileIsCreatedAndNoPushIsMade) {
  ScratchDir dir;
  fs::remove("data/config.txt");
  ProgramRun run = runProgram(true);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile("data/config.txt"), kDefaultConfigText);
  EXPECT_EQ(run.out.find("does not exist yet"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Values updated"), std::string::npos) << run.out;
}

TEST(Startup, TheWindowSizeIsReadBeforeTheSettingsFileIsRepaired) {
  ScratchDir dir;
  std::string text = kDefaultConfigText;
  auto at = text.find("\nwidth=900");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 10, "\nwidht=1000");
  writeFile("data/config.txt", text);
  ProgramRun run = runProgram(true);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.width, 900);
  // The repair changes the file only: the push of the settings' own construction stays the one.
  EXPECT_EQ(occurrences(run.out, "Values have not been updated"), 1) << run.out;
  EXPECT_EQ(run.out.find("Values updated"), std::string::npos) << run.out;
  std::string repaired = readFile("data/config.txt");
  EXPECT_NE(repaired.find("\nwidth=1000\r\n"), std::string::npos) << repaired;
}

#ifndef _WIN32  // Windows folders hold no named pipes
TEST(Startup, ASettingsFileThatIsAPipeGivesTheDefaultsAndIsRewritten) {
  ScratchDir dir;
  std::string wide = kDefaultConfigText;
  wide.replace(wide.find("\nwidth=900"), 10, "\nwidth=1000");
  {
    // Start-up never waits for a writer, whatever the writer would send.
    const testing::NamedPipe pipe("data/config.txt", wide);
    ProgramRun run = runProgram(true);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.sawWindow);
    EXPECT_EQ(run.width, 900);
    EXPECT_NE(run.out.find("data/config.txt is not a regular file. Default values are used"),
              std::string::npos)
        << run.out;
  }
  ASSERT_TRUE(fs::is_regular_file("data/config.txt"));
  EXPECT_EQ(readFile("data/config.txt"), kDefaultConfigText);
}
#endif

TEST(Startup, TemporaryFilesOfKilledSavesInDataAreRemovedAndLiveOnesKept) {
  ScratchDir dir;
  writeFile("data/config.txt", kDefaultConfigText);
  std::string wide = kDefaultConfigText;
  wide.replace(wide.find("\nwidth=900"), 10, "\nwidth=1000");
#ifdef _WIN32
  // What a killed save leaves: a file of ours that no process holds open any more.
  for (const char* name : {".quillsnap-00000001-00000001.tmp", ".quillsnap-00000001-00000002.tmp"}) {
    writeFile(fs::path("data") / name, wide.substr(0, 64));
  }
#else
  for (const char* file : {"data/config.txt", "data/storage.txt"}) {
    ASSERT_EQ(testing::killedDuringSave([&] { textfile::writeAtomically(file, wide); }), SIGXFSZ) << file;
  }
#endif
  const auto listing = [] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator("data")) names.insert(e.path().filename().string());
    return names;
  };
  const std::set<std::string> shipped = listing();
  int left = 0;
  for (const auto& name : shipped) left += platform::isTemporaryFileName(name);
  ASSERT_EQ(left, 2);
  const platform::TemporaryFile live("data");  // another run's save, still being written

  ProgramRun run = runProgram(true);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.width, 900);
  std::set<std::string> expected;
  for (const auto& name : shipped) {
    if (!platform::isTemporaryFileName(name)) expected.insert(name);
  }
  expected.insert(fs::path(live.path()).filename().string());
  expected.insert("storage.txt");  // made at the first start
  EXPECT_EQ(listing(), expected);
  EXPECT_EQ(readFile("data/config.txt"), kDefaultConfigText);
}

TEST(Startup, ALongStoredScreenshotPathStillShowsTheStartFrame) {
  std::string text = kDefaultConfigText;
  text.replace(text.find("useLatestInputPath=False"), 24, "useLatestInputPath=True");
  for (const std::size_t length : {5000u, 20000u}) {
    SCOPED_TRACE(length);
    ScratchDir dir;
    writeFile("data/config.txt", text);
    writeFile("data/storage.txt",
              "latestInputPath=" + std::string(length, 'a') + "\r\nlatestOutputPath=\r\nlatestName=\r\n");
    ProgramRun run = runProgram(true);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.sawWindow);
    EXPECT_EQ(run.err.find("X error"), std::string::npos) << run.err;
  }
}

TEST(Startup, AFailedStepEndsWithStatusOneAndNoWindow) {
  struct Case {
    const char* what;
    const char* removed;    // a shipped file taken away, or null
    const char* changelog;  // data/changelog.txt written with this, or null
    const char* reported;   // what the report on standard error names
  } cases[] = {
      {"no logo", "data/icon2.png", nullptr, "icon2.png"},
      {"no watermark", "data/fhlogo.png", nullptr, "fhlogo.png"},
      // Opened at start by the setting, a changelog that is not UTF-8 ends the start.
      {"changelog not UTF-8", nullptr, "\xff\xfe not UTF-8", "data/changelog.txt is not valid UTF-8\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    if (c.removed) fs::remove(c.removed);
    if (c.changelog) {
      std::string text = kDefaultConfigText;
      auto at = text.find("\nchangelog=False");
      ASSERT_NE(at, std::string::npos);
      text.replace(at, 16, "\nchangelog=True");
      writeFile("data/config.txt", text);
      writeFile("data/changelog.txt", c.changelog);
    }
    ProgramRun run = runProgram(false);
    EXPECT_EQ(run.status, 1) << c.what << "\n" << run.out << run.err;
    EXPECT_NE(run.err.find(c.reported), std::string::npos) << c.what << "\n" << run.err;
    if (c.changelog) {
      EXPECT_EQ(occurrences(run.err, "changelog.txt"), 1) << run.err;  // named once
    }
    EXPECT_FALSE(run.sawWindow) << c.what;
  }
}

}  // namespace
}  // namespace qs
