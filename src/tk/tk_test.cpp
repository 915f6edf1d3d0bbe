#include "tk/tk.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/files.h"
#include "scratch_dir.h"
#include "tk/dialogs.h"

namespace qs::tk {
namespace {

class TkTest : public ::testing::Test {
 protected:
  Tk app;
};

TEST_F(TkTest, UserTextReachesWidgetsVerbatim) {
  const std::string texts[] = {
      "[exit] $x {",
      "}",
      "{",
      "\\",
      "\"quoted\"",
      "a;b",
      "",
      "{*}{a b}",
      "Привет, мир §4",
      "line\nbreak",
      "$::env(HOME)",
      "-text",
  };
  Widget label(app, "ttk::label");
  StringVar var;
  for (const auto& text : texts) {
    label.configure("-text", text);
    EXPECT_EQ(label.cget("-text"), text);
    var.set(text);
    EXPECT_EQ(var.get(), text);
    // As a command argument the text is one word, whatever it holds.
    Command echo([](const Args& a) { return std::to_string(a.size()) + ":" + a.at(0); });
    EXPECT_EQ(call(echo, text), "1:" + text);
  }
  EXPECT_TRUE(Widget::wrap(".").exists());  // nothing ran `exit` or `destroy`
}

// The toolkit keeps 😀 as two surrogate halves and NUL as C0 80; at the layer's edge both are
// standard UTF-8, whichever way the text came into the toolkit.
TEST_F(TkTest, TextCrossesTheLayerAsStandardUtf8) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  testing::ScratchDir dir(false);
  // The folder as the toolkit writes it (with "/" on Windows too), in UTF-8.
  std::string folder = platform::fromFsPath(dir.path());
#ifdef _WIN32
  for (char& c : folder) {
    if (c == '\\') c = '/';
  }
#endif
  const std::string file = folder + "/real" + emoji + ".conf";
  testing::writeFile(platform::toFsPath(file), "x");

  // Made by the toolkit itself: a file name from glob, and NUL from a Tcl escape.
  EXPECT_EQ(call("glob", "-directory", folder, "*.conf"), file);
  EXPECT_EQ(splitList(call("glob", "-directory", folder, "*.conf")), std::vector<std::string>{file});
  EXPECT_EQ(eval("string cat a \\0 b"), std::string("a\0b", 3));
  StringVar var;
  call("set", var.name(), "");
  eval("set " + var.name() + " [glob -directory [pwd] *.conf]");
  EXPECT_EQ(var.get(), file);
  std::string received;
  Command echo([&](const Args& a) { received = a.at(0); });
  eval(echo.name() + " [glob -directory [pwd] *.conf]");
  EXPECT_EQ(received, file);
  try {
    eval("error \"[glob -directory [pwd] *.conf] is wrong\"");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), file + " is wrong");
  }

  // Handed to the toolkit: its form, so a text widget counts the emoji as two columns and the
  // file system finds the file.
  Widget text(app, "text");
  text.invoke("insert", "1.0", "a" + emoji + "b");
  text.invoke("insert", "end", std::string("c\0d", 3));
  EXPECT_EQ(text.invoke("index", "1.end"), "1.7");
  EXPECT_EQ(text.invoke("get", "1.0", "end"), "a" + emoji + "b" + std::string("c\0d\n", 4));
  EXPECT_EQ(text.invoke("get", "1.1", "1.3"), emoji);
  EXPECT_EQ(call("string", "length", std::string("a\0b", 3)), "3");
#ifdef _WIN32
  // Tcl 8.6 on Windows cannot hand a whole path with a character beyond U+FFFF to the system, not
  // even the one its own glob gave: such paths reach the files through the program's own calls.
  EXPECT_EQ(call("file", "exists", file), "0");
#else
  EXPECT_EQ(call("file", "exists", file), "1");
#endif
}

TEST_F(TkTest, ListsAndNumbersBecomeSingleObjects) {
  Command count([](const Args& a) { return std::to_string(a.size()); });
  EXPECT_EQ(call(count, std::vector<std::string>{"a b", "c"}, 3, 2.5), "3");
  const std::vector<std::string> items{"a b", "{", "c"};
  EXPECT_EQ(call("llength", items), "3");
  EXPECT_EQ(call("lindex", items, 1), "{");
  EXPECT_EQ(splitList(call("lrange", items, 0, "end")), items);
  EXPECT_THROW(splitList("{unbalanced"), Error);
}

TEST_F(TkTest, ExceptionInCommandBecomesTclErrorOfThatCallOnly) {
  Command throwing([](const Args&) -> std::string { throw std::runtime_error("boom"); });
  try {
    call(throwing);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "boom");
  }
  // The same error is seen by Tcl code, which can catch it and go on.
  EXPECT_EQ(call("catch", throwing.name()), "1");
  EXPECT_EQ(eval("expr {1 + 1}"), "2");
}

TEST_F(TkTest, ToolkitErrorsThrow) {
  EXPECT_THROW(call("no_such_command"), Error);
  EXPECT_THROW(Widget(app, "no_such_widget"), Error);
  EXPECT_THROW(Photo("/nonexistent/icon.png"), Error);
  Widget label(app, "ttk::label");
  EXPECT_THROW(label.configure("-nosuchoption", 1), Error);
}

TEST_F(TkTest, BackgroundErrorsGoToStderrAndTheLoopGoesOn) {
  Widget entry(app, "ttk::entry");
  entry.pack();
  int later = 0;
  Command first = bindEvent(entry.path(), "<<Fail>>", "",
                            [](const Args&) { throw std::runtime_error("handler failed"); });
  Command second = bindEvent(entry.path(), "<<Next>>", "%W", [&](const Args& a) {
    EXPECT_EQ(a.at(0), entry.path());
    ++later;
  });
  ::testing::internal::CaptureStderr();
  call("event", "generate", entry, "<<Fail>>", "-when", "tail");
  call("event", "generate", entry, "<<Next>>", "-when", "tail");
  update();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("handler failed"), std::string::npos) << err;
  EXPECT_EQ(later, 1);
}

TEST_F(TkTest, CommandMayDeleteItselfWhileRunning) {
  auto holder = std::make_unique<std::optional<Command>>();
  int runs = 0;
  holder->emplace([&](const Args&) {
    ++runs;
    holder->reset();  // e.g. a dialog's button that closes its own window
    return std::string("done");
  });
  std::string name = (*holder)->name();
  EXPECT_EQ(call(name), "done");
  EXPECT_EQ(runs, 1);
  EXPECT_THROW(call(name), Error);  // the command is gone
}

TEST_F(TkTest, VariablesFollowTheirWidgets) {
  BooleanVar flag(true);
  Widget box(app, "ttk::checkbutton", "-variable", flag.name(), "-onvalue", 1, "-offvalue", 0);
  box.invoke("invoke");
  EXPECT_FALSE(flag.get());
  box.invoke("invoke");
  EXPECT_TRUE(flag.get());
  StringVar text("start");
  Widget entry(app, "ttk::entry", "-textvariable", text.name());
  EXPECT_EQ(entry.invoke("get"), "start");
}

TEST_F(TkTest, GeometryAndWindowManagerCalls) {
  Frame frame(app, "-background", "#13161d");
  EXPECT_EQ(frame.cget("-background"), "#13161d");
  frame.pack("-expand", 1, "-fill", "both");
  EXPECT_EQ(frame.manager(), "pack");
  frame.packForget();
  EXPECT_EQ(frame.manager(), "");
  Widget label(frame, "ttk::label");
  label.place("-relx", 0.5, "-rely", 0.25, "-anchor", "center");
  auto info = label.placeInfo();
  auto find = [&](const std::string& key) {
    for (auto& [k, v] : info)
      if (k == key) return v;
    return std::string("?");
  };
  EXPECT_EQ(find("-relx"), "0.5");
  EXPECT_EQ(find("-anchor"), "center");
  EXPECT_EQ(label.path().rfind(frame.path() + ".", 0), 0u);

  Toplevel top(app);
  top.title("Заголовок [x]");
  EXPECT_EQ(top.title(), "Заголовок [x]");
  top.minsize(400, 250);
  EXPECT_EQ(top.minsize(), std::make_pair(400, 250));
  top.destroy();
  EXPECT_FALSE(top.exists());
}

TEST_F(TkTest, StyleTableRoundTrip) {
  Style style;
  style.themeUse("alt");
  EXPECT_EQ(style.themeInUse(), "alt");
  style.configure("x.TButton", {{"-background", "#232323"}, {"-foreground", "white"}});
  style.configure("x.TButton", "-font", std::vector<std::string>{"Some Family", "10"});
  style.map("x.TButton", "-background",
            {{"disabled", "#202020"}, {"!active", "black"}, {"active", "#062c21"}});
  EXPECT_EQ(style.configured("x.TButton", "-background"), "#232323");
  EXPECT_EQ(splitList(style.configured("x.TButton", "-font")),
            (std::vector<std::string>{"Some Family", "10"}));
  EXPECT_EQ(style.mapped("x.TButton", "-background"),
            (std::vector<Style::Pair>{{"disabled", "#202020"}, {"!active", "black"}, {"active", "#062c21"}}));
  EXPECT_EQ(style.lookup("x.TButton", "-background", "active"), "#062c21");
  EXPECT_EQ(style.lookup("x.TButton", "-background", "disabled"), "#202020");
}

TEST_F(TkTest, CannedDialogsAnswerInOrderThenCancel) {
  auto canned = std::make_unique<CannedDialogs>();
  canned->answers = {"/tmp/a.png", "/tmp/out"};
  CannedDialogs* log = canned.get();
  auto previous = setDialogs(std::move(canned));
  EXPECT_EQ(dialogs().openFile({{"-title", "x"}}), "/tmp/a.png");
  EXPECT_EQ(dialogs().chooseDirectory(), "/tmp/out");
  EXPECT_EQ(dialogs().chooseColor(), "");
  ASSERT_EQ(log->requests.size(), 3u);
  EXPECT_EQ(log->requests[0].kind, DialogKind::OpenFile);
  EXPECT_EQ(log->requests[0].options, (DialogOptions{{"-title", "x"}}));
  EXPECT_EQ(log->requests[2].kind, DialogKind::ChooseColor);
  setDialogs(std::move(previous));
}

TEST(TkLifetime, NoToolkitMeansErrorsNotCrashes) {
  EXPECT_FALSE(alive());
  EXPECT_THROW(interp(), Error);
  {
    Tk app;
    EXPECT_TRUE(alive());
    EXPECT_EQ(eval("encoding system"), "utf-8");
  }
  EXPECT_FALSE(alive());
}

}  // namespace
}  // namespace qs::tk
