// Image requests from the editor: the main road to a saved PNG, the overwrite question,
// overlapping requests and the failures the renderer reports on the status line.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "editor_fixture.h"
#include "imageio/image.h"
#include "shell/main_window.h"
#include "shell/message_window.h"

namespace qs::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kGrey = 80;

class Request : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    shot = (scratch.path() / "shot.png").string();
    Image img{1920, 1080, 3, std::vector<std::uint8_t>(1920 * 1080 * 3, kGrey)};
    writePng(shot, img);
    out = scratch.path() / "out";
    fs::create_directory(out);
  }

  // Everything a request needs: screenshot, output directory, name.
  void prepare(const std::string& name) {
    root->MW->inputfile = shot;
    te->outputPath = out.string() + "/";
    te->outputNameText.invoke("replace", "1.0", "end", name);
  }
  std::size_t count(const std::string& prefix) const {
    return std::count_if(statusTexts.begin(), statusTexts.end(),
                         [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
  }
  bool finished(std::size_t requests) const { return count("Создалось за ") >= requests; }

  std::string shot;
  fs::path out;
};

bool isColour(const Image& img, int x, int y, std::uint32_t rgb) {
  const std::uint8_t* p = img.row(y) + x * img.channels;
  return p[0] == (rgb >> 16 & 0xFF) && p[1] == (rgb >> 8 & 0xFF) && p[2] == (rgb & 0xFF);
}

TEST_F(Request, MainRoadFromScreenshotToPng) {
  // The start frame's dialog picks the screenshot; "Начать" enters the editor.
  dialogs->answers = {shot};
  press(root->MW->inputfileButton);
  press(root->MW->startButton);
  ASSERT_TRUE(te->isshown);

  // Two chat lines; the names red in the name recolouring mode; one word bold, one underlined.
  setText("Steve: hello there\nAlex: bold and under");
  press(te->renameButton);
  pressCode(1);             // §c
  press(te->renameButton);  // the mode off again
  select("2.6", "2.10");
  pressCode(16);  // §l
  select("2.15", "2.20");
  pressCode(18);  // §n

  dialogs->answers = {out.string()};
  press(te->outputPathButton);
  te->outputNameText.invoke("insert", "1.0", "chat.png");
  press(te->createButton);
  ASSERT_TRUE(pumpUntil([&] { return finished(1); }));
  EXPECT_EQ(status().rfind("Создалось за ", 0), 0u) << status();
  EXPECT_EQ(status().substr(status().size() - 2), "с");
  EXPECT_EQ(count("Создание..."), 2u);

  Image img = readImage((out / "chat.png").string());
  if (std::getenv("QS_KEEP_IMAGE")) fs::copy_file(out / "chat.png", std::getenv("QS_KEEP_IMAGE"));
  ASSERT_EQ(img.width, 1920);
  ASSERT_EQ(img.height, 1080);
  // The first line starts at x 47, y 50: the name is red with a black outline around it.
  int redX = -1, redY = -1;
  for (int y = 50; y < 90 && redX < 0; ++y)
    for (int x = 40; x < 200; ++x)
      if (isColour(img, x, y, 0xfe3f3f)) {
        redX = x;
        redY = y;
        break;
      }
  ASSERT_GE(redX, 0) << "no red name";
  EXPECT_TRUE(isColour(img, redX - 1, redY, 0x000000) || isColour(img, redX, redY - 1, 0x000000));
  int black = 0;
  for (int x = redX - 3; x < redX; ++x) black += isColour(img, x, redY, 0x000000);
  EXPECT_GE(black, 1);
  // The underlined word: one pixel row of white running across the whole word.
  int longest = 0;
  for (int y = 80; y < 160; ++y) {
    int run = 0;
    for (int x = 47; x < 900; ++x) {
      run = isColour(img, x, y, 0xffffff) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  EXPECT_GE(longest, 50) << "no underline";
  // The watermark: a faint change of the grey around the centre.
  int changed = 0, strongest = 0;
  for (int y = 440; y < 640; ++y)
    for (int x = 860; x < 1060; ++x) {
      int d = std::abs(img.row(y)[x * img.channels] - kGrey);
      changed += d > 0;
      strongest = std::max(strongest, d);
    }
  EXPECT_GT(changed, 100);
  EXPECT_LT(strongest, 128);
}

TEST_F(Request, FileNameIsCutAndEmptyFieldsDoNothing) {
  struct Case {
    const char* box;
    bool withPath, withShot;
    const char* file;  // nullptr: nothing happens
  } cases[] = {
      {"shot.png", true, true, "shot.png"}, {"a.b.c", true, true, "a.png"},
      {"ab\ncd", true, true, "abcd.png"},   {".", true, true, nullptr},
      {".png", true, true, nullptr},        {"", true, true, nullptr},
      {"x", false, true, nullptr},          {"x", true, false, nullptr},
  };
  std::size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    prepare(c.box);
    if (!c.withPath) te->outputPath.clear();
    if (!c.withShot) root->MW->inputfile.clear();
    te->setStatus("before");
    press(te->createButton);
    if (c.file) {
      ASSERT_TRUE(pumpUntil([&] { return finished(requests + 1); }));
      ++requests;
      EXPECT_TRUE(fs::is_regular_file(out / c.file));
    } else {
      settle();
      EXPECT_EQ(status(), "before");
      EXPECT_EQ(te->openQuestions().size(), 0u);
    }
  }
  EXPECT_EQ(te->outputName, "x");
}

TEST_F(Request, EmptyTextStillMakesAnImage) {
  prepare("empty");
  setText("");
  press(te->createButton);
  ASSERT_TRUE(pumpUntil([&] { return finished(1); }));
  EXPECT_TRUE(fs::is_regular_file(out / "empty.png"));
}

TEST_F(Request, OverwriteQuestion) {
  prepare("chat");
  writeFile(out / "chat.png", "old");
  auto question = [&]() -> MessageWindow* {
    auto open = te->openQuestions();
    return open.empty() ? nullptr : open.back();
  };
  auto child = [](MessageWindow* w, const std::string& text) {
    for (const auto& c : tk::splitList(tk::call("winfo", "children", w->path())))
      if (tk::Widget::wrap(c).cget("-text") == text) return tk::Widget::wrap(c);
    return tk::Widget::wrap("");
  };

  // "Нет, постойте" closes it and nothing is made.
  press(te->createButton);
  MessageWindow* q = question();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->title(), "Подтверждение");
  EXPECT_EQ(child(q, "Такой файл уже существует. Перезаписать?").path().empty(), false);
  press(child(q, "Нет, постойте"));
  settle();
  EXPECT_EQ(question(), nullptr);
  EXPECT_EQ(readFile(out / "chat.png"), "old");
  EXPECT_TRUE(statusTexts.empty());

  // Closed from the window frame: the same.
  press(te->createButton);
  ASSERT_NE(question(), nullptr);
  question()->destroy();
  settle();
  EXPECT_EQ(question(), nullptr);
  EXPECT_EQ(readFile(out / "chat.png"), "old");

  // "Перезаписываем" starts the request, then closes the question. Formatting changed while it
  // was open still reaches the renderer with a colour in every cell.
  press(te->createButton);
  q = question();
  ASSERT_NE(q, nullptr);
  select("1.0", "1.5");
  pressCode(18);
  press(child(q, "Перезаписываем"));
  EXPECT_EQ(question(), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return finished(1); }));
  settle();
  EXPECT_EQ(status().rfind("Создалось за ", 0), 0u) << status();
  EXPECT_NO_THROW(readImage((out / "chat.png").string()));

  // With lightOverwriting on, no question.
  config->set("lightOverwriting", true);
  config->updateValues();
  writeFile(out / "chat.png", "old");
  press(te->createButton);
  EXPECT_EQ(question(), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return finished(2); }));
  EXPECT_NO_THROW(readImage((out / "chat.png").string()));
}

TEST_F(Request, EachPressAsksItsOwnQuestion) {
  prepare("chat");
  writeFile(out / "chat.png", "old");
  press(te->createButton);
  press(te->createButton);
  EXPECT_EQ(te->openQuestions().size(), 2u);
  // Another directory chosen meanwhile: the confirmed request saves there.
  fs::create_directory(out / "other");
  dialogs->answers = {(out / "other").string()};
  press(te->outputPathButton);
  MessageWindow* first = te->openQuestions().front();
  for (const auto& c : tk::splitList(tk::call("winfo", "children", first->path())))
    if (tk::Widget::wrap(c).cget("-text") == "Перезаписываем") {
      press(tk::Widget::wrap(c));
      break;
    }
  ASSERT_TRUE(pumpUntil([&] { return finished(1); }));
  EXPECT_TRUE(fs::is_regular_file(out / "other" / "chat.png"));
  EXPECT_EQ(readFile(out / "chat.png"), "old");
  EXPECT_EQ(te->openQuestions().size(), 1u);
}

TEST_F(Request, OverlappingRequestsEachReportTheirOwnTime) {
  // Every status text reaches the line on this (the user-interface) thread.
  const auto ui = std::this_thread::get_id();
  bool offThread = false;
  te->statusObserver = [&](const std::string& t) {
    offThread |= std::this_thread::get_id() != ui;
    statusTexts.push_back(t);
  };
  using Clock = std::chrono::steady_clock;
  // The first request is held in the renderer, its image saved and its event not yet set, until
  // the second, started while the first runs, has ended: the second's run lies inside the first's.
  struct Hold {
    CompletionEvent reached, released;
  };
  auto hold = std::make_shared<Hold>();
  IC->setBeforeDone([hold](const std::string& file) {
    if (fs::path(file).filename() != "first.png") return;
    hold->reached.set();
    hold->released.wait();
  });
  // Released for good when the test ends, so that no worker stays held behind a failed assertion.
  const std::unique_ptr<Hold, void (*)(Hold*)> releaseAtEnd(hold.get(), [](Hold* h) { h->released.set(); });
  setText("Steve: one\nAlex: two");
  prepare("first");
  press(te->createButton);
  auto firstEvent = te->ev1;
  // Both workers of the first request have started (each has shown "Создание..."), and it is held.
  ASSERT_TRUE(pumpUntil([&] { return count("Создание...") == 2 && hold->reached.isSet(); }));
  const auto firstStartedBy = Clock::now();
  // Some time passes before the second request starts, so that a report timed from the wrong
  // start stands out beyond the rounding.
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  const auto secondPressed = Clock::now();
  prepare("second");
  press(te->createButton);
  auto secondEvent = te->ev1;
  ASSERT_NE(secondEvent, firstEvent);
  ASSERT_TRUE(pumpUntil([&] { return count("Создалось за ") >= 1; }));
  const auto secondSeenDone = Clock::now();
  EXPECT_TRUE(secondEvent->isSet());
  EXPECT_FALSE(firstEvent->isSet()) << "the first request's event was set by the second";
  EXPECT_EQ(count("Создалось за "), 1u) << "only the second request has ended";
  const auto firstReleased = Clock::now();
  hold->released.set();
  ASSERT_TRUE(pumpUntil([&] { return finished(2); }));
  settle();
  EXPECT_EQ(count("Создание..."), 4u);
  EXPECT_NO_THROW(readImage((out / "first.png").string()));
  EXPECT_NO_THROW(readImage((out / "second.png").string()));
  EXPECT_FALSE(offThread);

  std::vector<double> seconds;
  const std::string prefix = "Создалось за ", unit = "с";
  for (const std::string& t : statusTexts)
    if (t.rfind(prefix, 0) == 0) {
      ASSERT_EQ(t.substr(t.size() - unit.size()), unit) << t;
      const std::string number = t.substr(prefix.size(), t.size() - prefix.size() - unit.size());
      double value = -1;
      std::from_chars(number.data(), number.data() + number.size(), value);  // not locale-bound
      seconds.push_back(value);
    }
  ASSERT_EQ(seconds.size(), 2u);
  EXPECT_EQ(status().rfind(prefix, 0), 0u);
  // Each report lies within what was seen of its own request (less the rounding to hundredths):
  // the second's no longer than from its press to its report, the first's at least from its
  // start to its release; and the first's is longer by at least the pause between the starts.
  auto span = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
  };
  EXPECT_LE(seconds[0], span(secondPressed, secondSeenDone) + 0.005);
  EXPECT_GE(seconds[1], span(firstStartedBy, firstReleased) - 0.005);
  EXPECT_GE(seconds[1] - seconds[0], span(firstStartedBy, secondPressed) - 0.01);
}

TEST_F(Request, RendererFailuresFollowTheStatusWorkersText) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
    const char* failure;
  };
  const Case cases[] = {
      {"screenshot deleted after it was chosen", [this] { fs::remove(shot); }, kNotFoundText},
      {"output directory gone", [this] { te->outputPath = (out / "gone").string() + "/"; }, kNotFoundText},
      {"a directory with the output file's name", [this] { fs::create_directory(out / "chat.png"); },
       nullptr},
  };
  auto failed = [](const std::string& t) { return t == kNotFoundText || t == kFailedText; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    statusTexts.clear();
    prepare("chat");
    c.spoil();
    press(te->createButton);
    EXPECT_TRUE(te->openQuestions().empty());
    ASSERT_TRUE(pumpUntil([&] { return !statusTexts.empty() && failed(statusTexts.back()); }));
    settle();
    ASSERT_EQ(statusTexts.size(), 4u);
    EXPECT_EQ(statusTexts[2].rfind("Создалось за ", 0), 0u);
    // Which failure text the renderer gives for a save that fails is the renderer's own choice.
    if (c.failure) {
      EXPECT_EQ(statusTexts[3], c.failure);
    }
    EXPECT_TRUE(failed(status())) << status();
  }
}

TEST_F(Request, ASavedImageIsReportedAsSavedWhenItsLastUsedValuesCannotBeWritten) {
  config->set("useLatestName", true);
  fs::remove("data/storage.txt");
  fs::create_directory("data/storage.txt");
  prepare("chat");
  ::testing::internal::CaptureStdout();
  press(te->createButton);
  ASSERT_TRUE(pumpUntil([&] { return finished(1); }));
  settle();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::is_regular_file(out / "chat.png"));
  ASSERT_EQ(statusTexts.size(), 3u);
  EXPECT_EQ(status().rfind("Создалось за ", 0), 0u) << status();
  EXPECT_NE(printed.find("\nlast-used values not recorded: "), std::string::npos) << printed;
}

TEST_F(Request, PostsAfterTheEditorIsGoneAreDropped) {
  prepare("late");
  press(te->createButton);
  // End everything at once, with the request still running.
  stop();
  EXPECT_TRUE(fs::is_regular_file(out / "late.png"));
}

}  // namespace
}  // namespace qs::testing
