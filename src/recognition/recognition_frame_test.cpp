// The recognition frame in the real root window: widgets, the screenshot choice, and whole
// requests against the real engine and stand-in engines.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "editor/editor_fixture.h"
#include "fake_engine.h"
#include "imageio/image.h"
#include "recognition/game_shots.h"
#include "recognition/recognition.h"

namespace qs::testing {
namespace {

namespace fs = std::filesystem;

// Gives "?" for an absent key, which differs from the empty string that an unset option such as a
// label's -relwidth yields.
std::string option(const std::vector<std::pair<std::string, std::string>>& info, const std::string& key) {
  for (const auto& [k, v] : info)
    if (k == key) return v;
  return "?";
}

// Latin and Cyrillic letters that the game font draws alike, and O/0, count as one.
std::u32string folded(std::u32string s) {
  // The mapping goes one way, onto Latin, so both texts of a comparison must pass through it:
  // Cyrillic О and the digit 0 both end as Latin O.
  static const std::map<char32_t, char32_t> fold = {
      {U'А', U'A'}, {U'В', U'B'}, {U'С', U'C'}, {U'Е', U'E'}, {U'Н', U'H'}, {U'К', U'K'}, {U'М', U'M'},
      {U'О', U'O'}, {U'Р', U'P'}, {U'Т', U'T'}, {U'Х', U'X'}, {U'а', U'a'}, {U'е', U'e'}, {U'о', U'o'},
      {U'р', U'p'}, {U'с', U'c'}, {U'х', U'x'}, {U'у', U'y'}, {U'0', U'O'}};
  for (auto& c : s)
    if (auto it = fold.find(c); it != fold.end()) c = it->second;
  return s;
}

// Both sides are folded, so an engine that picks the look-alike letter of the other alphabet loses
// no points.
double accuracy(const std::string& expected, const std::string& got) {
  return shots::characterAccuracy(folded(shots::decodeUtf8(expected)), folded(shots::decodeUtf8(got)));
}

// Works on the recognition frame that the root window built, so button presses, worker posts and
// the editor's text take the same path as in the program.
class RecognitionFrame : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    // Borrowed from the root, which must exist first; the base fixture's SetUp has to come before
    // this.
    re = root->RE.get();
  }
  void TearDown() override {
    // A test that failed midway may leave its worker running; it has to end before the base
    // fixture takes the window down. re is null if SetUp did not get that far.
    if (re) re->joinWorkers();
    EditorFixture::TearDown();
  }

  // The tests of the real engine: Debian's on Linux; on Windows only where one was found (the
  // package brings Tesseract-OCR\tesseract.exe).
  bool noEngine() const {
#ifdef _WIN32
    return re->program.empty();
#else
    return false;
#endif
  }

  // Presses "Распознать" and runs the event loop until the worker's last update arrived.
  void recognizeAndWait() {
    press(re->recognitionButton);
    // The worker enables the button in its last post, so by then its label and text updates have
    // been posted as well. A timeout leaves this helper only, not the calling test.
    ASSERT_TRUE(pumpUntil([&] { return re->recognitionButton.cget("-state") == "normal"; }));
    re->joinWorkers();
    tk::update();
  }

  // A light game-like screenshot with chat drawn on it by the renderer.
  std::string drawChat(const std::vector<std::string>& lines) {
    Image im;
    im.width = 1280;
    im.height = 720;
    im.channels = 3;
    im.pixels.resize(static_cast<std::size_t>(im.width) * im.height * 3);
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x) {
        std::uint8_t* p = im.row(y) + x * 3;
        // Blocks of 40 by 24 pixels whose column and row numbers add up to a multiple of 7 form
        // diagonal clouds in the upper 300 rows.
        const bool cloud = ((x / 40 + y / 24) % 7 == 0) && y < 300;
        // Over 720 rows red climbs from 120 to 155 and green from 165 to 209, so neither byte
        // overflows.
        p[0] = cloud ? 245 : static_cast<std::uint8_t>(120 + y / 20);
        p[1] = cloud ? 245 : static_cast<std::uint8_t>(165 + y / 16);
        p[2] = cloud ? 250 : 250;
      }
    const std::string colours[] = {"ffffff", "fefe3f", "3ffefe", "fe3f3f", "3ffe3f"};
    TagTable tags;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      TagRow row;
      for (char32_t cp : shots::decodeUtf8(lines[i])) {
        std::string ch;
        // Turns the code point back into UTF-8, in one or two bytes, which is enough up to U+07FF
        // and so for Latin and Cyrillic: ж, U+0436, becomes D0 B6.
        if (cp < 0x80) {
          ch += static_cast<char>(cp);
        } else {
          ch += static_cast<char>(0xc0 | (cp >> 6));
          ch += static_cast<char>(0x80 | (cp & 0x3f));
        }
        // The colour goes by line, not by letter; the sixth line starts again with white.
        row.push_back({ch, colours[i % 5], ""});
      }
      tags.push_back(row);
    }
    std::string advances;
    IC->drawText(im, tags, *IC->settings(), advances);
    // The name contains a space, so a path split at blanks on its way to the engine would fail
    // these tests. A second call in the same test overwrites the file.
    const std::string path = (scratch.path() / "chat shot.png").string();
    writePng(path, im);
    return path;
  }

  std::string fakeEngine(const testing::FakeEngine& how, const std::string& name = "fake-engine") {
    return testing::makeFakeEngine(scratch.path(), name, how);
  }
#ifndef _WIN32
  // A stand-in whose shell script has this body.
  std::string scriptEngine(const std::string& body) {
    const fs::path p = scratch.path() / "script-engine";
    // The first line makes the system run the file with the shell; the mode set below makes it
    // executable.
    writeFile(p, "#!/bin/sh\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
    return p.string();
  }
#endif

  Recognition* re = nullptr;
};

TEST_F(RecognitionFrame, WidgetsTextsAndPlaces) {
  struct Row {
    const tk::Widget* w;
    const char* cls;
    const char* text;
    const char* rely;
    const char* relwidth;
    const char* relheight;
  };
  // Listed in the order in which the constructor creates the widgets, because the paths gathered
  // from these rows are compared with the frame's list of children.
  const Row rows[] = {
      {&re->backButton, "TButton", "Назад", "0.15", "0.3", "0.2"},
      {&re->chooseButton, "TButton", "Выбрать скриншот с текстом", "0.5", "0.3", "0.2"},
      {&re->inputfileText, "TLabel", "Расположение выбранного файла: ", "0.63", "", ""},
      {&re->recognitionButton, "TButton", "Распознать", "0.85", "0.3", "0.2"},
      {&re->infoLabel, "TLabel", "Время распознавания: ", "0.3", "", ""},
  };
  std::vector<std::string> order;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    order.push_back(r.w->path());
    EXPECT_EQ(tk::call("winfo", "class", r.w->path()), r.cls);
    EXPECT_EQ(r.w->cget("-text"), r.text);
    const auto info = r.w->placeInfo();
    EXPECT_EQ(option(info, "-relx"), "0.5");
    EXPECT_EQ(option(info, "-rely"), r.rely);
    EXPECT_EQ(option(info, "-relwidth"), r.relwidth);
    EXPECT_EQ(option(info, "-relheight"), r.relheight);
    EXPECT_EQ(option(info, "-anchor"), "center");
    // Both labels centre the lines of a wrapped path or text; buttons keep their own layout.
    if (std::string(r.cls) == "TLabel") {
      EXPECT_EQ(r.w->cget("-justify"), "center");
    }
    EXPECT_EQ(r.w->cget("-style"), "");
  }
  EXPECT_EQ(tk::splitList(tk::call("winfo", "children", re->path())), order);
  EXPECT_EQ(re->cget("-background"), "#13161d");
  EXPECT_FALSE(re->isshown);
  EXPECT_EQ(re->tessdata_dir_config, "--tessdata-dir data");
}

TEST_F(RecognitionFrame, ChosenPathIsWrappedOnTheLabelAndKeptWhole) {
  const std::string longPath =
      "/home/player/Изображения/скриншоты сервера/2026 декабрь/вечер у таверны/shot.png";
  // The answers serve the two presses in turn: a path, then the empty string of a cancelled
  // dialog.
  dialogs->answers = {longPath, ""};
  press(re->chooseButton);
  EXPECT_EQ(re->inputfile, longPath);
  const std::string label = re->inputfileText.cget("-text");
  // The break falls after a slash and exists on the label alone; inputfile, checked above, has
  // none.
  EXPECT_EQ(label,
            "Расположение выбранного файла: /home/player/Изображения/скриншоты сервера/\n"
            "2026 декабрь/вечер у таверны/shot.png");
  ASSERT_EQ(dialogs->requests.size(), 1u);
  EXPECT_EQ(dialogs->requests[0].kind, tk::DialogKind::OpenFile);
  EXPECT_TRUE(dialogs->requests[0].options.empty());

  press(re->chooseButton);  // cancelled
  EXPECT_EQ(re->inputfile, longPath);
  // After a cancel the label is rebuilt from the stored path, whose breaks were already removed,
  // so it now shows one line.
  EXPECT_EQ(re->inputfileText.cget("-text"), "Расположение выбранного файла: " + longPath);
}

TEST_F(RecognitionFrame, NoScreenshotChosenDoesNothing) {
  setText("kept");
  press(re->recognitionButton);
  // The request returns before it disables the button, so no worker is needed to enable it again.
  EXPECT_EQ(re->recognitionButton.cget("-state"), "normal");
  tk::update();
  EXPECT_EQ(text(), "kept\n");
  EXPECT_EQ(re->infoLabel.cget("-text"), "Время распознавания: ");
}

TEST_F(RecognitionFrame, PrintsTheChosenPathTheMissingChoiceAndTheResult) {
  const std::string shot = drawChat({"Steve: hi"});
  // The semicolon after the name is repaired to a colon and "there" is joined to the message above
  // it, which gives the "Steve: hi there" expected below.
  re->program = fakeEngine({"Steve; hi\nthere\n"});
  dialogs->answers = {shot, ""};
  struct Step {
    const char* name;
    const tk::Widget* button;
    std::string printed;
  };
  // The order matters: the first step needs an empty inputfile, the third needs the path from the
  // second, and the last runs on that path.
  const Step steps[] = {
      {"nothing chosen yet", &re->recognitionButton, "No input file\n"},
      {"a screenshot chosen", &re->chooseButton, shot + "\n"},
      {"the dialog cancelled", &re->chooseButton, shot + "\n"},
      {"the result", &re->recognitionButton, "\nSteve: hi there  \n"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ::testing::internal::CaptureStdout();
    press(*s.button);
    // For the steps that start no worker the button is normal already, and the wait ends at once.
    ASSERT_TRUE(pumpUntil([&] { return re->recognitionButton.cget("-state") == "normal"; }));
    re->joinWorkers();
    tk::update();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), s.printed);
  }
  // The same string as on standard output, though its final line break comes from the text widget
  // here and from the worker's extra character there.
  EXPECT_EQ(text(), "\nSteve: hi there  \n");
}

TEST_F(RecognitionFrame, ANulByteInTheEngineOutputIsDroppedAndWhatFollowsKept) {
  // The length has to be given, since the text starts with a NUL and would otherwise end there: 16
  // ordinary characters and 4 NULs, at the start, inside the line, before a line break and at the
  // end.
  re->program = fakeEngine({std::string("\0Steve: h\0i\0\nthere\n\0", 20)});
  re->inputfile = drawChat({"Steve: hi"});
  ::testing::internal::CaptureStdout();
  recognizeAndWait();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nSteve: hi there  \n");
  EXPECT_EQ(text(), "\nSteve: hi there  \n");
}

TEST_F(RecognitionFrame, ChatDrawnByTheRendererComesBackIntoTheEditor) {
  if (noEngine()) GTEST_SKIP() << "no OCR engine here";
  const std::vector<std::string> lines = {
      "Steve: meet me at the old mill tonight",
      "[Стража] Олег: ворота закрываются на закате",
      "Alex: bring 12 torches and some bread",
      "Мира: спасибо, увидимся у колодца!",
  };
  re->inputfile = drawChat(lines);
  setText("old text");
  // Tags "old", so that the last check can tell replaced text from text merely added: the tag must
  // have no range left.
  te->inputText.invoke("tag", "add", "be0000", "1.0", "1.3");
  recognizeAndWait();
  std::string expected;
  // Recognised chat has a line break before each message and a blank after it.
  for (const auto& l : lines) expected += "\n" + l + " ";
  const std::string got = text();
  ASSERT_FALSE(got.empty());
  // A real engine may misread a few characters, so a share of matching ones is required instead of
  // equality.
  EXPECT_GE(accuracy(expected + "\n", got), 0.9) << got;
  // One decimal, or two when the second is not zero: 1.0, 1.5 and 1.52 match, 1.50 does not.
  EXPECT_TRUE(std::regex_match(re->infoLabel.cget("-text"),
                               std::regex("Время распознавания: [0-9]+\\.([0-9]|[0-9][1-9])с")))
      << re->infoLabel.cget("-text");
  EXPECT_EQ(te->inputText.invoke("tag", "ranges", "be0000"), "");
}

TEST_F(RecognitionFrame, ChatOfAGameScreenshotComesBackIntoTheEditor) {
  if (noEngine()) GTEST_SKIP() << "no OCR engine here";
  // The game's own screenshot: shadowed letters at GUI scale 3 on their box, the HUD and the
  // crosshair around them.
  const Face face((sourceDir() / "data/minecraft.ttf").string(), shots::kFontPixelSize);
  std::vector<shots::Message> chat;
  const char colours[] = "fe9ab";
  int i = 0;
  for (const auto& line : shots::chatLines(21, 4))
    chat.push_back(shots::chatMessage(line, shots::chatColour(colours[i++]), shots::chatColour('f')));
  shots::GameShotOptions o;
  o.scale = 3;
  const shots::GameShot shot = shots::drawGameShot(shots::makeScene(shots::scenes()[2], 5), chat, o, face);
  re->inputfile = (scratch.path() / "game shot.png").string();
  writePng(re->inputfile, shot.image);
  recognizeAndWait();
  const std::string got = text();
  // Stricter than the 0.9 asked of text drawn by the program's own renderer.
  EXPECT_GE(accuracy(shot.expected + "\n", got), 0.95) << got;
}

TEST_F(RecognitionFrame, LinesStartingWithUprightStrokesKeepTheirFirstLetters) {
  if (noEngine()) GTEST_SKIP() << "no OCR engine here";
  // Their left strokes line up at the text's left edge like a ruled line.
  const std::vector<std::string> lines = {
      "Гриша: за рекой снова видели стаю волков",      "Yara: we need more arrows before the night",
      "[GM] Хельга: ивент начнётся через час у моста", "Jack99: who left the gate open again",
      "Цезарь: Кто взял мой топор? Верните его.",      "Lisa: the tavern is open until midnight",
      "Игнат: завтра привезут свежую рыбу и соль",     "Gleb: can I borrow a boat for the lake?",
      "Шура: я нашёл пещеру за старой мельницей",      "Fjodor: the guards change at dawn"};
  re->inputfile = drawChat(lines);
  recognizeAndWait();
  // Case aside: a capital the size of its small letter (Ш/ш) is a matter of the line's height.
  auto lower = [](std::u32string s) {
    for (auto& c : s) {
      // Small letters lie 0x20 above the capitals in both ranges: Ш, U+0428, becomes ш, U+0448. Ё
      // lies outside the range and stays.
      if ((c >= U'A' && c <= U'Z') || (c >= U'А' && c <= U'Я')) c += 0x20;
    }
    return s;
  };
  const std::u32string got = lower(folded(shots::decodeUtf8(text())));
  for (const auto& line : lines) {
    // The part before the first colon is the speaker's name, with its tag if there is one, as in
    // "[GM] Хельга".
    const std::u32string head = lower(folded(shots::decodeUtf8(line.substr(0, line.find(':')))));
    // The line break in front ties the name to the start of its line: for Yara the text must
    // contain a break and then "yara:", so a lost first letter or a stray stroke before it fails.
    EXPECT_NE(got.find(U"\n" + head + U":"), std::u32string::npos) << line << "\n" << text();
  }
}

TEST_F(RecognitionFrame, FailuresLeaveTheEditorTextAndEnableTheButton) {
  struct Case {
    const char* name;
    std::string program;  // "" leaves the engine found at start
    std::string screenshot;
    const char* info;
    const char* printed;  // on standard output
  };
  // Has the name of an image but not the content, so opening it works and decoding it fails.
  writeFile(scratch.path() / "notes.png", "not an image");
  const char* kFailed = "Файл(ы) не найден(ы)";
  const char* kCaption = "Время распознавания: ";
  // The screenshot is read before any engine runs.
  const std::string anyEngine = fakeEngine({});
  // The cases with nothing printed report on standard error alone. The byte C0 cannot occur in
  // valid UTF-8, so the last output cannot be decoded.
  const Case cases[] = {
      {"missing screenshot", anyEngine, (scratch.path() / "gone.png").string(), kFailed, "File(s) not found\n"},
      {"not an image", anyEngine, (scratch.path() / "notes.png").string(), kFailed, "File(s) not found\n"},
      {"engine exits 1", fakeEngine({"", 0, 1}), drawChat({"a: b"}), kFailed, "File(s) not found\n"},
      {"engine killed", fakeEngine({"", 0, 0, true}, "killed-engine"), drawChat({"a: b"}), kFailed,
       "File(s) not found\n"},
      {"engine missing", "-", drawChat({"a: b"}), "Программа распознавания не найдена", ""},
      // Neither an engine failure nor a result: the labels stay as they were.
      {"output not UTF-8", fakeEngine({"a: \xC0"}, "latin1-engine"), drawChat({"a: b"}),
       kCaption, ""},
  };
  // Kept aside because the loop overwrites re->program.
  const std::string found = re->program;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // "-" stands for a missing engine, as the empty string already means the one found at start.
    re->program = c.program.empty() ? found : c.program == "-" ? "" : c.program;
    // Puts the caption back; otherwise the failure text of one case could satisfy the next.
    re->infoLabel.configure("-text", kCaption);
    re->inputfile = c.screenshot;
    setText("kept");
    ::testing::internal::CaptureStdout();
    recognizeAndWait();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(text(), "kept\n");
    EXPECT_EQ(re->infoLabel.cget("-text"), c.info);
  }
}

TEST_F(RecognitionFrame, ButtonIsDisabledWhileTheWorkerRunsEvenWhenTheFrameIsLeft) {
  // The engine must still be at work during the presses below, or the button would not be found
  // disabled.
  re->program = fakeEngine({"Steve: hi\n", 1});
  re->inputfile = drawChat({"Steve: hi"});
  changewin(true, true, false, false);  // start frame -> editor
  changewin(false, true, false, true);  // editor -> recognition frame
  ASSERT_TRUE(re->isshown);
  press(re->recognitionButton);
  EXPECT_EQ(re->recognitionButton.cget("-state"), "disabled");
  press(re->recognitionButton);  // a disabled button does nothing
  press(re->backButton);
  EXPECT_FALSE(re->isshown);
  EXPECT_TRUE(te->isshown);
  // Leaving hides the frame without destroying it, so the worker's updates still apply and the
  // result reaches the editor now on show.
  ASSERT_TRUE(pumpUntil([&] { return re->recognitionButton.cget("-state") == "normal"; }));
  re->joinWorkers();
  tk::update();
  EXPECT_EQ(text(), "\nSteve: hi  \n");
}

#ifndef _WIN32  // a shell engine in a process group, watched through /proc
TEST_F(RecognitionFrame, ClosingWhileTheEngineHangsEndsItAndTheWorkerAtOnce) {
  // The engine's temporary files go to a folder of this test's own, to be counted.
  const fs::path tmp = scratch.path() / "tmp";
  fs::create_directory(tmp);
  const char* oldTmp = std::getenv("TMPDIR");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv.
  const std::string savedTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  // Never ends by itself, and has a process of its own.
  re->program = scriptEngine("sleep 1000 & echo $! > child.pid; echo $$ > engine.pid; wait");
  re->inputfile = drawChat({"Steve: hi"});
  setText("kept");
  press(re->recognitionButton);
  // The shell creates the file before echo fills it, so existence alone is not enough; and
  // file_size throws for a missing file, so existence is tested first.
  ASSERT_TRUE(pumpUntil([] { return fs::exists("child.pid") && fs::file_size("child.pid") > 0; },
                        std::chrono::seconds(10)));
  const std::string pids[] = {readFile("engine.pid"), readFile("child.pid")};

  // What start-up does once the root window is gone.
  const auto start = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStdout();
  re->stopWorkers();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Recognition stopped: the window was closed\n");
  // The script would go on for 1000 seconds by itself, so ending within 10 shows that it was
  // stopped.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  for (const auto& pid : pids) {
    // echo ends the number with a line break, which must not get into the path.
    const fs::path stat = "/proc/" + pid.substr(0, pid.find('\n')) + "/stat";
    // Gone, or a zombie that its new parent has not collected yet; a killed process takes a
    // moment to get there.
    const auto gone = [&] {
      try {
        const std::string s = readFile(stat);
        // The state letter stands two characters after the bracket that closes the program's name,
        // as in "812 (sleep) Z". The name may itself contain brackets, hence the search from the
        // end.
        return s[s.rfind(')') + 2] == 'Z';
      } catch (const std::exception&) {
        // With the process gone its stat file cannot be read, which counts as ended.
        return true;
      }
    };
    EXPECT_TRUE(pumpUntil(gone, std::chrono::seconds(5))) << pid;
  }
  EXPECT_TRUE(fs::is_empty(tmp));
  // An empty value stands for a variable that was not set before, so it is removed again.
  if (savedTmp.empty()) {
    unsetenv("TMPDIR");
  } else {
    setenv("TMPDIR", savedTmp.c_str(), 1);
  }
  // Runs whatever the worker still posted, so that a wrongly delivered result would show in the
  // check below.
  tk::update();
  EXPECT_EQ(text(), "kept\n") << "a stopped call has no result";
}
#endif

}  // namespace
}  // namespace qs::testing
