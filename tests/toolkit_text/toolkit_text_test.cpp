// Names that hold 😀, which the toolkit keeps as two surrogate halves, through every place where
// text from the toolkit reaches the file system, standard output or the clipboard. The toolkit's
// dialog commands are stand-ins that answer as a user's choice would: with a name that Tcl's
// glob found, in the toolkit's own form.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editor/editor_fixture.h"
#include "fake_engine.h"
#include "imageio/image.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "recognition/recognition.h"
#include "settings_editor/config_editing.h"
#include "settings_editor/share_code.h"

#ifdef _WIN32
#include <windows.h>
#else
// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace qs::testing {
namespace {

namespace fs = std::filesystem;

const std::string kEmoji = "\xF0\x9F\x98\x80";

// A path as the toolkit writes it: UTF-8, with "/" between its parts.
std::string pathText(const fs::path& p) {
  std::string text = platform::fromFsPath(p);
#ifdef _WIN32
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
#endif
  return text;
}

fs::path fsPath(const std::string& utf8) { return platform::toFsPath(utf8); }

#ifdef _WIN32
// What another program gets from the clipboard in its Unicode text format, as UTF-8.
std::optional<std::string> clipboardSeenByOthers() {
  tk::update();
  if (!OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::string> got;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
      got = platform::fromFsPath(fs::path(std::wstring(text)));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return got;
}
#else
// What another X client receives for the CLIPBOARD as UTF8_STRING; nullopt when nobody answers.
std::optional<std::string> clipboardSeenByOthers() {
  // The toolkit's claim of the clipboard must reach the server before this client's request.
  XSync(static_cast<Display*>(tk::display()), False);
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return std::nullopt;
  const ::Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  const Atom property = XInternAtom(dpy, "QS_CLIPBOARD", False);
  XConvertSelection(dpy, XInternAtom(dpy, "CLIPBOARD", False), XInternAtom(dpy, "UTF8_STRING", False),
                    property, win, CurrentTime);
  XFlush(dpy);
  std::optional<std::string> got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!got && std::chrono::steady_clock::now() < end) {
    tk::update();  // the toolkit answers the request from its event loop
    while (!got && XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type != SelectionNotify || ev.xselection.property == 0) continue;
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(dpy, win, property, 0, 1 << 20, False, AnyPropertyType, &type, &format, &items,
                         &after, &data);
      got = std::string(reinterpret_cast<const char*>(data), items);
      if (data) XFree(data);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  XCloseDisplay(dpy);
  return got;
}
#endif

// The widget of class `cls` (and text `text`, when given) anywhere below `parent`.
std::string findWidget(const std::string& parent, const std::string& cls, const std::string& text = "") {
  for (const auto& w : tk::splitList(tk::call("winfo", "children", parent))) {
    if (tk::call("winfo", "class", w) == cls && (text.empty() || tk::call(w, "cget", "-text") == text)) return w;
    if (auto inner = findWidget(w, cls, text); !inner.empty()) return inner;
  }
  return "";
}

class ToolkitText : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    tk::setDialogs(nullptr);  // the toolkit's own dialog commands, answered by the procs below
    top = scratch.path();
    shot = pathText(top / fsPath("скрины" + kEmoji) / fsPath("кадр" + kEmoji + ".png"));
    out = top / fsPath("выход" + kEmoji);
    presets = top / fsPath("emo" + kEmoji);
    for (const fs::path& d : {fsPath(shot).parent_path(), out, presets}) fs::create_directory(d);
    writePng(shot, Image{64, 48, 3, std::vector<std::uint8_t>(64 * 48 * 3, 90)});
#ifdef _WIN32
    // Tcl 8.6 on Windows cannot list a folder whose path holds a character beyond U+FFFF, so the
    // stand-ins answer with the names made here, handed to the toolkit as a native dialog's
    // answer is: in the toolkit's own form.
    tk::call("set", "::known(скрины*/кадр*.png)", shot);
    tk::call("set", "::known(выход*)", pathText(out));
    tk::call("set", "::known(emo*)", pathText(presets));
    tk::call("set", "::known(emo*/real*.conf)", pathText(presets / fsPath("real" + kEmoji + ".conf")));
    tk::eval(R"(
      proc ::found {args} { return $::known([lindex $args end]) }
      proc ::emoji {} { string range [file tail [::found -type d emo*]] 3 4 }
    )");
#else
    tk::call("set", "::testRoot", pathText(top));
    tk::eval(R"(
      proc ::found {args} { lindex [glob -directory $::testRoot {*}$args] 0 }
      proc ::emoji {} { string range [file tail [::found -type d emo*]] 3 4 }
    )");
#endif
  }
  void TearDown() override {
    if (root && root->RE) root->RE->joinWorkers();
    EditorFixture::TearDown();
  }

  // The dialog command `command` answers with the value of the Tcl expression `answer`.
  static void answer(const std::string& command, const std::string& answer) {
    tk::eval("proc " + command + " {args} { return " + answer + " }");
  }
  // Types Tcl text (with [::emoji]) at the end of a text widget, as the toolkit would keep it.
  static void type(const std::string& widget, const std::string& tclText) {
    tk::eval(widget + " insert end " + tclText);
  }

  fs::path top, out, presets;
  std::string shot;
};

TEST_F(ToolkitText, ScreenshotFromTheStartFrameIntoAnEmojiFolder) {
  answer("tk_getOpenFile", "[::found скрины*/кадр*.png]");
  ::testing::internal::CaptureStdout();
  press(root->MW->inputfileButton);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), shot + "\n");
  EXPECT_EQ(root->MW->inputfile, shot);
  press(root->MW->startButton);
  ASSERT_TRUE(te->isshown);

  answer("tk_chooseDirectory", "[::found -type d выход*]");
  press(te->outputPathButton);
  EXPECT_EQ(te->outputPath, pathText(out) + "/");
  type(te->outputNameText.path(), "имя[::emoji]");
  press(te->createButton);
  ASSERT_TRUE(pumpUntil([&] { return !statusTexts.empty() && statusTexts.back().rfind("Создалось за ", 0) == 0; }))
      << status();
  settle();
  EXPECT_TRUE(fs::is_regular_file(out / fsPath("имя" + kEmoji + ".png")));
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

TEST_F(ToolkitText, NulTypedIntoTheFileNameBoxIsLeftOutOfTheName) {
  root->MW->inputfile = shot;
  te->outputPath = pathText(out) + "/";
  type(te->outputNameText.path(), "a\\0b");  // the toolkit keeps it as C0 80
  press(te->createButton);
  ASSERT_TRUE(pumpUntil([&] { return !statusTexts.empty() && statusTexts.back().rfind("Создалось за ", 0) == 0; }))
      << status();
  settle();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.push_back(pathText(entry.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{"ab.png"});
}

TEST_F(ToolkitText, ScreenshotFromTheRecognitionFrame) {
  Recognition& re = *root->RE;
  re.program = makeFakeEngine(top, "engine", {"Steve: hi\n"});
  answer("tk_getOpenFile", "[::found скрины*/кадр*.png]");
  press(re.chooseButton);
  EXPECT_EQ(re.inputfile, shot);
  setText("old");
  press(re.recognitionButton);
  ASSERT_TRUE(pumpUntil([&] { return re.recognitionButton.cget("-state") == "normal"; }));
  re.joinWorkers();
  tk::update();
  EXPECT_NE(re.infoLabel.cget("-text"), Recognition::kEngineFailureText);
  EXPECT_EQ(text(), "\nSteve: hi  \n");
}

TEST_F(ToolkitText, PresetImportedFromAnEmojiName) {
  OrderedValues wanted = config->names();
  wanted.at("x") = std::int64_t{123};
  writeFile(presets / fsPath("real" + kEmoji + ".conf"), share::encode_config_data(wanted, config->datatypes()));
  answer("tk_getOpenFile", "[::found emo*/real*.conf]");
  ::testing::internal::CaptureStdout();
  press(*root->CE->importButton);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.rfind(pathText(presets / fsPath("real" + kEmoji + ".conf")) + "\n", 0), 0u) << printed;
  EXPECT_EQ(config->gvInt("x"), 123);
}

TEST_F(ToolkitText, PresetExportedIntoAnEmojiFolderUnderAnEmojiName) {
  answer("tk_getSaveFile", "[file join [::found -type d emo*] e[::emoji].conf]");
  press(*root->CE->exportButton);
  const std::string choice = findWidget(".", "TButton", "Файл");
  ASSERT_FALSE(choice.empty());
  ::testing::internal::CaptureStdout();
  tk::call(choice, "invoke");
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const fs::path preset = presets / fsPath("e" + kEmoji + ".conf");
  ASSERT_TRUE(fs::is_regular_file(preset));
  const std::string code = readFile(preset);
  EXPECT_EQ(code, share::encode_config_data(config->names(), config->datatypes()));
  EXPECT_NE(printed.find("?n=e" + kEmoji + "&d=" + code), std::string::npos) << printed;
  EXPECT_EQ(std::distance(fs::directory_iterator(presets), fs::directory_iterator()), 1);
  EXPECT_TRUE(findWidget(".", "TButton", "Файл").empty());  // the choice closed
}

TEST_F(ToolkitText, ShareLinkNamedWithAnEmojiOnStdoutAndTheClipboard) {
  press(*root->CE->exportButton);
  const std::string linkChoice = findWidget(".", "TButton", "Ссылка");
  ASSERT_FALSE(linkChoice.empty());
  tk::call(linkChoice, "invoke");
  const std::string get = findWidget(".", "TButton", "Получить");
  ASSERT_FALSE(get.empty());
  const std::string nameBox = findWidget(tk::call("winfo", "toplevel", get), "Text");
  ASSERT_FALSE(nameBox.empty());
  type(nameBox, "x[::emoji]y");
  ::testing::internal::CaptureStdout();
  tk::call(get, "invoke");
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const std::string code = share::encode_config_data(config->names(), config->datatypes());
  const std::string link = share::shareLink(platform::kShareBaseUrl, "x" + kEmoji + "y", code);
  EXPECT_NE(printed.find("\n" + link + "\n"), std::string::npos) << printed;
  EXPECT_EQ(clipboardSeenByOthers(), link);
}

TEST_F(ToolkitText, EditorCopyPutsStandardUtf8OnTheClipboard) {
  te->inputText.invoke("delete", "1.0", "end");
  type(te->inputText.path(), "a[::emoji]b");
  press(te->copyButton);
#ifdef _WIN32
  EXPECT_EQ(clipboardSeenByOthers(), "a" + kEmoji + "b\r\n");  // Windows' line end on the clipboard
#else
  EXPECT_EQ(clipboardSeenByOthers(), "a" + kEmoji + "b\n");
#endif
  // The widget's own copy (Ctrl+C) of the emoji alone.
  select("1.1", "1.3");
  tk::call("event", "generate", te->inputText.path(), "<<Copy>>");
  EXPECT_EQ(clipboardSeenByOthers(), kEmoji);
  // Back in the program, the clipboard's text is the emoji again.
  press(te->pasteButton);
  EXPECT_EQ(text(), kEmoji + "\n");
  EXPECT_EQ(te->inputText.invoke("index", "1.end"), "1.2");
  // A NUL cannot be put on the clipboard; the rest of the text is.
  type(te->inputText.path(), "x\\0y");
  press(te->copyButton);
#ifdef _WIN32
  EXPECT_EQ(clipboardSeenByOthers(), kEmoji + "xy\r\n");
#else
  EXPECT_EQ(clipboardSeenByOthers(), kEmoji + "xy\n");
#endif
}

}  // namespace
}  // namespace qs::testing
