// The OCR engine call on Windows, with the stand-in engine (tests/support/fake_engine_windows.cpp):
// the arguments as the C runtime splits the command line, no console window, drained outputs,
// failures, and a stop that ends the engine with the process it started.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fake_engine.h"
#include "imageio/image.h"
#include "platform/files.h"
#include "platform/process.h"
#include "recognition/ocr_engine.h"
#include "scratch_dir.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace qs::recognition {
namespace {

namespace fs = std::filesystem;
using qs::testing::readFile;
using qs::testing::writeFile;

const char* kLanguage = "Minecraft10000";
const char* kExtra = "--tessdata-dir data";

// Each test gets a scratch folder and a private temporary folder (TMP, which GetTempPathW asks
// first), so that the engine call's temporary files can be counted.
class OcrEngineWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = scratch_.path() / "tmp";
    fs::create_directory(tmp_);
    // The result is 0 for a variable that is not set, and the size needed, at least MAX_PATH, when
    // the value does not fit. Only a count between the two means that oldTmp_ holds the value.
    const DWORD had = GetEnvironmentVariableW(L"TMP", oldTmp_, MAX_PATH);
    hadTmp_ = had > 0 && had < MAX_PATH;
    SetEnvironmentVariableW(L"TMP", tmp_.c_str());
  }
  // A null value removes the variable, where an empty string would be a different request.
  void TearDown() override { SetEnvironmentVariableW(L"TMP", hadTmp_ ? oldTmp_ : nullptr); }

  std::vector<std::string> tempFiles() const {
    std::vector<std::string> names;
    // Goes through fromFsPath rather than path::string(), which converts to the code page and can
    // fail on names it lacks.
    for (const auto& e : fs::directory_iterator(tmp_)) names.push_back(platform::fromFsPath(e.path().filename()));
    return names;
  }

  std::string screenshot() const {
    Image im{64, 32, 3, std::vector<std::uint8_t>(64 * 32 * 3, 200)};
    const std::string path = platform::fromFsPath(scratch_.path() / "shot.png");
    writePng(path, im);
    return path;
  }

  // The stand-in with its orders (see fake_engine_windows.cpp) and text output.
  std::string engine(const std::string& orders, const std::string& output = "") const {
    // The program is always called "engine" and finds its orders under the same name, so a second
    // call in one test replaces both.
    const std::string program = testing::makeFakeEngine(scratch_.path(), "engine", {output});
    writeFile(scratch_.path() / "engine.orders", orders);
    return program;
  }

  qs::testing::ScratchDir scratch_;
  fs::path tmp_;
  wchar_t oldTmp_[MAX_PATH] = {};
  bool hadTmp_ = false;
};

TEST(CommandLine, TheRuntimesSplitGivesBackEveryArgument) {
  // Backslashes are literal except before a quote. An argument with a space needs quotes, so the
  // last backslash of "trailing space\" must be doubled or it would escape the closing quote; two
  // backslashes before an inner quote must become five. The empty argument vanishes unless written
  // as a pair of quotes.
  const std::vector<std::wstring> args = {L"plain",
                                          L"with space",
                                          L"",
                                          L"quote\"inside",
                                          L"back\\slash",
                                          L"trailing\\",
                                          L"trailing space\\",
                                          L"\\\\server\\share\\x y",
                                          L"many\\\\\"quotes\"",
                                          L"tab\there",
                                          L"Скриншот 😀"};
  const std::wstring line = platform::windows::commandLine(L"C:\\Program Files\\engine.exe", args);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(line.c_str(), &argc);
  ASSERT_NE(argv, nullptr);
  // One more than the arguments, for the program's path, which is split by simpler rules: a quoted
  // path runs to the next quote, and backslashes in it escape nothing.
  ASSERT_EQ(argc, static_cast<int>(args.size()) + 1) << platform::fromFsPath(fs::path(line));
  EXPECT_EQ(std::wstring(argv[0]), L"C:\\Program Files\\engine.exe");
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_TRUE(args[i] == argv[i + 1]) << i;
  // The pointer array and its strings are one block, so a single call frees them all.
  LocalFree(argv);
}

TEST_F(OcrEngineWindows, TheEngineGetsThePreparedImageAndTheFixedArgumentsAndNoConsole) {
  const std::string program = engine("args=1\ncopy=1\n", "Стив: привет\n");
  EXPECT_EQ(recognizeScreenshot(program, screenshot(), kLanguage, kExtra), "Стив: привет\n");
  std::vector<std::string> args;
  const std::string all = readFile("args.txt");
  for (std::size_t start = 0, nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
    args.push_back(all.substr(start, nl - start));
  ASSERT_EQ(args.size(), 7u);
  const fs::path image = platform::toFsPath(args[0]), base = platform::toFsPath(args[1]);
  EXPECT_TRUE(image.is_absolute());
  // The system's temporary folder (its name may end with a backslash).
  auto folder = [](const fs::path& p) {
    std::string text = platform::fromFsPath(p.lexically_normal());
    while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
    return text;
  };
  EXPECT_EQ(folder(base.parent_path()), folder(fs::temp_directory_path()));
  EXPECT_EQ(platform::fromFsPath(base.filename()).rfind("tess_", 0), 0u);
  // Compared as the strings the engine received, so image and base must have been given in the
  // same spelling of the folder.
  EXPECT_EQ(args[0].rfind(args[1], 0), 0u) << "prepared image is named from the base";
  EXPECT_EQ(std::vector<std::string>(args.begin() + 2, args.end()),
            (std::vector<std::string>{"-l", "Minecraft10000", "--tessdata-dir", "data", "txt"}));
  EXPECT_NO_THROW(readImage("seen.png"));
  EXPECT_TRUE(tempFiles().empty());

  // As from the windowed program, which has no console: a console program started without
  // CREATE_NO_WINDOW would get a console window of its own.
  FreeConsole();
  EXPECT_EQ(recognizeScreenshot(engine("console=1\n"), screenshot(), kLanguage, kExtra), "no console");
}

// Tesseract reads its arguments through the ANSI code page, as the stand-in does with ansi=1: a
// temporary folder named with characters that page lacks (Cyrillic under 1252, an emoji under
// any) must reach it in a form it can open.
TEST_F(OcrEngineWindows, AnEngineReadingItsArgumentsInTheCodePageFindsATemporaryFolderItCannotSpell) {
  const fs::path odd = tmp_ / platform::toFsPath("Временные файлы 😀");
  fs::create_directory(odd);
  // Replaces the folder chosen in SetUp; TearDown still restores the value from before the test.
  SetEnvironmentVariableW(L"TMP", odd.c_str());

  // Only the folder exists, not tess_x: the call likewise passes an output base, so the conversion
  // must cope with a last part that it cannot look up.
  const std::string inside = platform::fromFsPath(odd / "tess_x");
  const std::string given = platform::argumentPath(inside);
  // The file name has to survive unchanged because the engine appends .txt to it and the call
  // reads the result under its own spelling of the base. Only the folder may be spelled
  // differently.
  EXPECT_TRUE(given.ends_with("\\tess_x")) << given;
  // Asks the file system whether both paths lead to the same folder, since their spellings may
  // differ.
  EXPECT_TRUE(fs::equivalent(platform::toFsPath(given).parent_path(), odd)) << given;
  const std::string plain = platform::fromFsPath(tmp_ / "tess_x");
  EXPECT_EQ(platform::argumentPath(plain), plain);

  const std::string program = engine("ansi=1\nargs=1\ncopy=1\n", "Стив: привет\n");
  EXPECT_EQ(recognizeScreenshot(program, screenshot(), kLanguage, kExtra), "Стив: привет\n");
  EXPECT_NO_THROW(readImage("seen.png"));
  // tempFiles() would not do here: it lists tmp_, which always contains this folder.
  EXPECT_TRUE(fs::is_empty(odd));
}

TEST_F(OcrEngineWindows, FailuresOfTheStandInEngine) {
  struct Case {
    const char* name;
    const char* orders;
    std::string output;
    bool outputError;  // otherwise an engine failure
  };
  // Output bytes go in as they stand, so the last two cases end normally and fail only in the
  // UTF-8 check.
  const Case cases[] = {
      {"non-zero exit", "exit=3\n", "x", false},
      {"abnormal end", "abort=1\n", "", false},
      {"lone continuation byte", "", "ok \x80", true},
      {"cut-off sequence", "", "\xD0", true},
  };
  for (const auto& c : cases) {
    const std::string program = engine(c.orders, c.output);
    if (c.outputError) {
      EXPECT_THROW(recognizeScreenshot(program, screenshot(), kLanguage, kExtra), EngineOutputError) << c.name;
    } else {
      EXPECT_THROW(recognizeScreenshot(program, screenshot(), kLanguage, kExtra), EngineFailure) << c.name;
    }
    EXPECT_TRUE(tempFiles().empty()) << c.name;
  }
}

TEST_F(OcrEngineWindows, MissingOrUnstartableEngines) {
  EXPECT_THROW(recognizeScreenshot("Tesseract-OCR\\none.exe", screenshot(), kLanguage, kExtra), EngineMissing);
  writeFile("not-a-program.exe", "MZ but nothing more");
  fs::create_directory("a-folder.exe");
  for (const char* name : {"not-a-program.exe", "a-folder.exe"}) {
    // EngineMissing is not a std::system_error, so this also proves that a file or folder that
    // exists is not reported as a missing engine.
    EXPECT_THROW(recognizeScreenshot(name, screenshot(), kLanguage, kExtra), std::system_error) << name;
  }
  EXPECT_TRUE(tempFiles().empty());
}

TEST_F(OcrEngineWindows, LargeOutputOnBothStreamsDoesNotStallTheCall) {
  EXPECT_EQ(recognizeScreenshot(engine("flood=3000\n", "done"), screenshot(), kLanguage, kExtra), "done");
}

bool running(const std::string& pid) {
  // Opening fails once no process has this id. SYNCHRONIZE is the right that the wait below needs,
  // and std::stoul ignores whatever follows the digits.
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(pid)));
  if (h == nullptr) return false;
  // A process that has ended can still be opened while someone holds a handle to it, so opening
  // alone proves nothing. Its handle is signalled from its end on; a wait of 0 that times out
  // therefore means that it still runs.
  const bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return alive;
}

TEST_F(OcrEngineWindows, AStopEndsTheEngineWithTheProcessItStartedAndTheCall) {
  const std::string program = engine("hang=1\n");
  const std::string shot = screenshot();
  std::stop_source stop;
  // The call blocks until the engine ends, so it needs a thread of its own while this one waits
  // for the child and then requests the stop.
  auto call = std::async(std::launch::async,
                         [&] { return recognizeScreenshot(program, shot, kLanguage, kExtra, stop.get_token()); });
  // Waits up to about 10 seconds for content, as the file can exist before the id is in it.
  for (int i = 0; i < 1000 && !(fs::exists("child.pid") && fs::file_size("child.pid") > 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists("child.pid"));
  // Only child.pid was waited for, so this relies on engine.pid being written first.
  const std::string engineId = readFile("engine.pid"), childId = readFile("child.pid");
  // Shows that the child was alive before the stop; otherwise the checks at the end would prove
  // nothing.
  EXPECT_TRUE(running(childId));
  stop.request_stop();
  ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_THROW(call.get(), EngineStopped);
  // There is no grace period here: by the time the call has thrown EngineStopped, both processes
  // must already have ended.
  EXPECT_FALSE(running(engineId));
  EXPECT_FALSE(running(childId));
  EXPECT_TRUE(tempFiles().empty());
}

}  // namespace
}  // namespace qs::recognition
