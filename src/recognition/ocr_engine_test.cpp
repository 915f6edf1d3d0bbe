/*
 * Runs recognizeScreenshot end to end, first against shell scripts standing in for the engine and
 * then against the installed /usr/bin/tesseract, and checks the UTF-8 validator on its own. The
 * fixture supplies a plain grey screenshot, writes the script and points TMPDIR at a private
 * folder, so a leftover of the call shows up as an entry there after success, failure or stop. The
 * scripts report through files named relative to the working directory, such as args.txt and
 * child.pid, which the tests read back once the call has returned or while it still runs.
 */
#include "recognition/ocr_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "imageio/image.h"
#include "scratch_dir.h"
#include "settings/text_file.h"

namespace qs::recognition {
namespace {

namespace fs = std::filesystem;
using qs::testing::readFile;
using qs::testing::writeFile;

const char* kLanguage = "Minecraft10000";
const char* kExtra = "--tessdata-dir data";

// Each test gets a scratch copy of data/ and a private temporary folder, so the engine call's
// temporary files can be counted.
class OcrEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The prepared image, the path the engine is given, lives here: spaces, Cyrillic and shell
    // characters in it must reach the engine unchanged.
    tmp_ = scratch_.path() / "врем tmp $(touch pwned); `id`";
    fs::create_directory(tmp_);
    // An unset TMPDIR and an empty one both become an empty string here; TearDown unsets the
    // variable in either case.
    oldTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    // The environment belongs to the whole process, and the call picks its temporary folder from
    // it, so this must be set before the first call and put back afterwards.
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    if (oldTmp_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    }
  }

  std::vector<std::string> tempFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp_)) names.push_back(e.path().filename().string());
    return names;
  }

  // A small light screenshot with no chat on it.
  std::string screenshot(const std::string& name = "shot.png") const {
    Image im;
    im.width = 64;
    im.height = 32;
    im.channels = 3;
    // Every channel is 200, far above the outline limit of 50 in prepare.cpp, so
    // prepareOutlinedChat finds no ink and returns its blank 32x32 image.
    im.pixels.assign(64 * 32 * 3, 200);
    const fs::path p = scratch_.path() / name;
    // Names may bring folders of their own, such as "my shots/day one.png".
    fs::create_directories(p.parent_path());
    writePng(p.string(), im);
    return p.string();
  }

  // A stand-in engine: a shell script with the given body, run as the engine program.
  std::string fakeEngine(const std::string& body) const {
    // The path is the same for every body, so a later call in one test replaces the earlier
    // script.
    const fs::path p = scratch_.path() / "fake-engine";
    writeFile(p, "#!/bin/sh\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
    return p.string();
  }

  qs::testing::ScratchDir scratch_;
  fs::path tmp_;
  std::string oldTmp_;
};

TEST_F(OcrEngine, PassesThePreparedImageAndTheFixedArgumentsInOrder) {
  // The script sees the image as $1 and the output base as $2, to which it adds .txt itself. It
  // has to copy the image while it runs, because the call deletes the prepared file before
  // returning.
  const std::string engine = fakeEngine(
      "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n"
      "cp \"$1\" seen.png\n"
      "printf 'Стив: привет\\n' > \"$2.txt\"");
  EXPECT_EQ(recognizeScreenshot(engine, screenshot(), kLanguage, kExtra), "Стив: привет\n");

  std::vector<std::string> args;
  std::string all = readFile("args.txt");
  // Each argument was printed with a newline after it, so every piece ends at one and nothing is
  // left over after the last.
  for (std::size_t start = 0, nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
    args.push_back(all.substr(start, nl - start));
  // Image, base, -l, language, the two words of kExtra and txt make 7. The assertion is fatal
  // because the lines below index into the vector.
  ASSERT_EQ(args.size(), 7u);
  const fs::path image(args[0]), base(args[1]);
  EXPECT_TRUE(image.is_absolute());
  EXPECT_EQ(image, image.lexically_normal());
  EXPECT_EQ(base.parent_path(), tmp_);
  EXPECT_EQ(base.filename().string().rfind("tess_", 0), 0u);
  // Cleanup finds files by this prefix; an image named otherwise would stay behind.
  EXPECT_EQ(image.string().rfind(base.string(), 0), 0u) << "prepared image is named from the base";
  EXPECT_EQ(std::vector<std::string>(args.begin() + 2, args.end()),
            (std::vector<std::string>{"-l", "Minecraft10000", "--tessdata-dir", "data", "txt"}));
  // What the engine read is the prepared copy: a PNG, not the screenshot itself.
  EXPECT_NO_THROW(readImage("seen.png"));
  EXPECT_TRUE(tempFiles().empty());
}

TEST_F(OcrEngine, FailuresOfAStandInEngine) {
  struct Case {
    const char* name;
    const char* body;
    bool outputError;  // otherwise an engine failure
  };
  // The first case also writes valid text, which shows that the exit status is judged before the
  // output is read. The octal bytes are 80, C0 AF, ED A0 80 and D0 in hexadecimal.
  const Case cases[] = {
      {"non-zero exit", "printf 'x' > \"$2.txt\"; echo oops >&2; exit 3", false},
      {"killed by a signal", "kill -ABRT $$", false},
      {"lone continuation byte", "printf 'ok \\200' > \"$2.txt\"", true},
      {"overlong slash", "printf '\\300\\257' > \"$2.txt\"", true},
      {"surrogate half", "printf '\\355\\240\\200' > \"$2.txt\"", true},
      {"cut-off sequence", "printf '\\320' > \"$2.txt\"", true},
  };
  for (const auto& c : cases) {
    const std::string engine = fakeEngine(c.body);
    const std::string shot = screenshot();
    // The two exception types are siblings under std::runtime_error, so neither expectation
    // accepts the other type.
    if (c.outputError) {
      EXPECT_THROW(recognizeScreenshot(engine, shot, kLanguage, kExtra), EngineOutputError) << c.name;
    } else {
      EXPECT_THROW(recognizeScreenshot(engine, shot, kLanguage, kExtra), EngineFailure) << c.name;
    }
    EXPECT_TRUE(tempFiles().empty()) << c.name;
  }
}

TEST_F(OcrEngine, MissingEngineIsNotAnEngineFailure) {
  // The empty name is refused before any temporary file exists; the path to nothing fails only
  // when the program is started, with the prepared image already written.
  for (const std::string& program : {std::string(), (scratch_.path() / "Tesseract-OCR/none").string()}) {
    EXPECT_THROW(recognizeScreenshot(program, screenshot(), kLanguage, kExtra), EngineMissing);
    EXPECT_TRUE(tempFiles().empty());
  }
}

TEST_F(OcrEngine, AProgramThatCannotBeStartedIsNeitherMissingNorAFailure) {
  // Neither tells the user that the engine is missing nor that the screenshot is unreadable.
  writeFile(scratch_.path() / "not-executable", "#!/bin/sh\nexit 0\n");
  fs::create_directory(scratch_.path() / "a-folder");
  for (const char* name : {"not-executable", "a-folder"}) {
    const std::string program = (scratch_.path() / name).string();
    // The three handled types do not derive from one another, so the order of the handlers does
    // not matter. An exception of another type leaves the test body, and GoogleTest reports it as
    // a failure.
    try {
      recognizeScreenshot(program, screenshot(), kLanguage, kExtra);
      ADD_FAILURE() << name << " started";
    } catch (const EngineMissing&) {
      ADD_FAILURE() << name << " taken for a missing engine";
    } catch (const EngineFailure&) {
      ADD_FAILURE() << name << " taken for an engine failure";
    } catch (const std::system_error&) {
    }
    EXPECT_TRUE(tempFiles().empty()) << name;
  }
}

TEST_F(OcrEngine, LargeOutputOnBothStreamsDoesNotStallTheCall) {
  // Each line is 44 bytes with its newline, so 2000 of them put 88,000 bytes on each stream, more
  // than the 65,536 a Linux pipe holds by default. Unless both are drained while the script runs,
  // it blocks in echo and never writes its text.
  const std::string engine = fakeEngine(
      "i=0; while [ $i -lt 2000 ]; do echo 'stdout line of some length to fill the pipe'; "
      "echo 'stderr line of some length to fill the pipe' >&2; i=$((i+1)); done\n"
      "printf 'done' > \"$2.txt\"");
  EXPECT_EQ(recognizeScreenshot(engine, screenshot(), kLanguage, kExtra), "done");
}

// Whether a process still runs (a zombie, killed and waiting for its parent, does not).
bool running(const std::string& pidText) {
  std::string stat;
  try {
    stat = readFile("/proc/" + pidText.substr(0, pidText.find('\n')) + "/stat");
  } catch (const std::exception&) {
    return false;
  }
  // The state letter follows the program name, which stands in parentheses and may itself contain
  // spaces or a parenthesis, hence the search from the end. In "123 (sh) S 1" the last one is at 7
  // and the state at 9.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
         stat[close + 2] != 'X';
}

TEST_F(OcrEngine, AStopEndsTheEngineWithEveryProcessItStartedAndTheCall) {
  // An engine that never ends by itself, with a process of its own.
  const std::string engine = fakeEngine("sleep 1000 & echo $! > child.pid; echo $$ > engine.pid; wait");
  const std::string shot = screenshot();
  for (const bool before : {false, true}) {
    SCOPED_TRACE(before ? "stopped before the call" : "stopped while the engine runs");
    // With the stop requested beforehand the engine may never start, and files left from the first
    // round would then pass for its own.
    fs::remove("engine.pid");
    fs::remove("child.pid");
    std::stop_source stop;
    if (before) stop.request_stop();
    // The lambda holds references to locals. The future is declared after the stop source and
    // waits in its destructor, so they outlive the call even when an assertion returns early.
    auto call = std::async(std::launch::async, [&] {
      return recognizeScreenshot(engine, shot, kLanguage, kExtra, stop.get_token());
    });
    if (!before) {
      // The shell creates child.pid before echo fills it, so existence alone is not enough. The
      // wait ends after about 10 seconds.
      for (int i = 0; i < 1000 && !(fs::exists("child.pid") && fs::file_size("child.pid") > 0); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_TRUE(fs::exists("child.pid"));
      stop.request_stop();
    }
    ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_THROW(call.get(), EngineStopped);
    // A killed process is gone a moment after the signal, not at once: allow it a while.
    for (const char* file : {"engine.pid", "child.pid"}) {
      // The script writes engine.pid after child.pid, so a stop can fall between the two; in the
      // second round both may be absent.
      if (fs::exists(file)) {
        const std::string pid = readFile(file);
        for (int i = 0; i < 500 && running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(running(pid)) << file;
      }
    }
    EXPECT_TRUE(tempFiles().empty());
  }
}

// The Debian engine itself, with the shipped language data.
TEST_F(OcrEngine, RealEngineFailureConditions) {
  const std::string engine = "/usr/bin/tesseract";
  // Without the program every case would throw EngineMissing and hide the real reason.
  ASSERT_TRUE(fs::exists(engine));
  fs::create_directory(scratch_.path() / "a folder.png");
  writeFile(scratch_.path() / "notes.png", "this is not an image");
  struct Case {
    const char* name;
    std::string shot;
    std::string language;
  };
  // Only the first case reaches the engine. The other three fail in readImage, whose ImageError
  // the call turns into EngineFailure.
  const Case cases[] = {
      {"missing language data", screenshot(), "NoSuchLanguage"},
      {"missing screenshot", (scratch_.path() / "gone.png").string(), kLanguage},
      {"a folder as screenshot", (scratch_.path() / "a folder.png").string(), kLanguage},
      {"not an image", (scratch_.path() / "notes.png").string(), kLanguage},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(recognizeScreenshot(engine, c.shot, c.language, kExtra), EngineFailure) << c.name;
    EXPECT_TRUE(tempFiles().empty()) << c.name;
  }
}

TEST_F(OcrEngine, RealEngineReadsScreenshotsWhateverTheirPath) {
  const std::string engine = "/usr/bin/tesseract";
  const std::string names[] = {"shot.png", "my shots/day one.png", "скрины/Скриншот №1.png",
                               "x/$(touch pwned); echo hi.png", "x/a;b`id`'q\".png"};
  for (const auto& name : names) {
    const std::string path = screenshot(name);
    EXPECT_NO_THROW(recognizeScreenshot(engine, path, kLanguage, kExtra)) << name;
    EXPECT_TRUE(tempFiles().empty()) << name;
  }
  // A shell that expanded one of the names, or the name of tmp_ itself, would run touch and leave
  // this file.
  for (const auto& dir : {scratch_.path(), scratch_.path() / "x", tmp_}) {
    EXPECT_FALSE(fs::exists(dir / "pwned")) << dir;
  }
}

TEST(Utf8, Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // The rejected bytes include overlong forms (C0 AF, E0 80 AF), a surrogate (ED A0 80 is U+D800),
  // F4 90 80 80, which would be U+110000, one past the last code point, and a lead byte with no
  // continuation after it. The BOM literal is split because the b of "bom" would otherwise be read
  // as another hexadecimal digit of the escape.
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"Привет ௪ \xF0\x9F\x98\x80", true},
      {"\xEF\xBB\xBF"
       "bom",
       true},
      {"\x80", false},
      {"\xC0\xAF", false},
      {"\xE0\x80\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {"\xD0", false},
      {"\xD0\x41", false},
  };
  for (const auto& c : cases) EXPECT_EQ(textfile::isValidUtf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace qs::recognition
