/*
 * Checks the shell's plain functions and tables, with no window and no display. Most tests walk a
 * table of inputs and expected results and name the failing row by its path, label or index. The
 * path tests pin the exact limits from both sides, and FitToLabel feeds wrapPath's own output to
 * fitToLabel to show that the two work together.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/general_data.h"
#include "shell/keys.h"
#include "shell/main_window.h"
#include "shell/path_wrap.h"
#include "shell/style_table.h"

namespace qs {
namespace {

// Undoes the wrapping. It suits paths that hold no line feed of their own, as those in the table
// do.
std::string noBreaks(std::string s) {
  std::erase(s, '\n');
  return s;
}

TEST(PathWrap, BreaksBeforeThePartThatPassesFifty) {
  const std::string sixty(60, 'p');
  struct Case {
    std::string path;
    bool directory;
    std::string shown;
  } cases[] = {
      {"C:/Users/Player/Pictures/Screenshots/chat/2024-05-01_18.30.12.png", false,
       "C:/Users/Player/Pictures/Screenshots/chat/\n2024-05-01_18.30.12.png"},
      {"C:/Users/Player/Pictures/Screenshots/server/evening/night-events/2024-05-01_18.30.12.png", false,
       "C:/Users/Player/Pictures/Screenshots/server/\nevening/night-events/2024-05-01_18.30.12.png"},
      // 49 characters: one line.
      {"/home/player/" + std::string(36, 'a'), false, "/home/player/" + std::string(36, 'a')},
      // 50 characters with a "/": one break, before the last part.
      {"/home/player/" + std::string(37, 'a'), false, "/home/player/\n" + std::string(37, 'a')},
      // 50 characters without any "/": a line feed first.
      {std::string(50, 'b'), false, "\n" + std::string(50, 'b')},
      // A 60-character part in the middle stands on its own line.
      {"/a/" + sixty + "/b.png", false, "/a/\n" + sixty + "/\nb.png"},
      // Backslashes are ordinary characters.
      {"C:\\Users\\Player\\shot.png", false, "C:\\Users\\Player\\shot.png"},
      {"", false, ""},
      // Characters, not bytes: 24 Cyrillic letters count 24.
      {"/home/Игрок/" + std::string("ЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯ") + "/x.png", false,
       "/home/Игрок/ЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯ/x.png"},
      // A directory keeps its last "/".
      {"/home/player/out/", true, "/home/player/out/"},
      {"/home/player/out", true, "/home/player/out/"},
      {"/home/player/" + std::string(40, 'd') + "/", true, "/home/player/\n" + std::string(40, 'd') + "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrapPath(c.path, c.directory), c.shown) << c.path;
    if (!c.directory) {
      // Wrapping a file's path may add line feeds but must not lose, add or reorder anything else.
      // Directories are left out because they can gain a final "/".
      EXPECT_EQ(noBreaks(wrapPath(c.path)), c.path);
    }
  }
}

// Repeats a whole string, since the std::string fill constructor takes a single char and a
// Cyrillic letter is two bytes.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(FitToLabel, LongLinesKeepTheirEndsAndManyLinesEndInAnEllipsis) {
  const std::string ell = "\u2026";
  // Long names on purpose: 255 ASCII characters, then 127 two-byte letters with an ending, 258
  // bytes but 131 characters. Wrapping puts them on separate lines, each below 400 characters.
  const std::string real = "/home/player/" + std::string(255, 'n') + "/" + repeat("Ж", 127) + ".png";
  struct Case {
    const char* name;
    std::string text, shown;
  } cases[] = {
      {"a real path's form", wrapPath(real), wrapPath(real)},
      {"400 characters", std::string(400, 'a'), std::string(400, 'a')},
      {"401 characters", std::string(200, 'a') + "b" + std::string(200, 'c'),
       std::string(200, 'a') + ell + std::string(199, 'c')},
      {"letters, not bytes", repeat("Ж", 200) + repeat("Я", 300), repeat("Ж", 200) + ell + repeat("Я", 199)},
      {"every line by itself", "x\n" + std::string(450, 'a') + "\n\ny",
       "x\n" + std::string(200, 'a') + ell + std::string(199, 'a') + "\n\ny"},
      {"100 lines", repeat("l\n", 99) + "l", repeat("l\n", 99) + "l"},
      {"101 lines", repeat("l\n", 100) + "l", repeat("l\n", 99) + ell},
      {"", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fitToLabel(c.text), c.shown) << c.name;
}

TEST(StyleColours, HoverAndTextColoursOfThePalette) {
  struct Row {
    const char* hover;
    const char* text;
  } rows[] = {
      {"de2020", "41ffff"}, {"ce5f5f", "01c0c0"}, {"b9c354", "265ccb"}, {"cece5f", "0101c0"},
      {"20de20", "ff41ff"}, {"5fce5f", "c001c0"}, {"5fcece", "c00101"}, {"20dede", "ff4141"},
      {"2020de", "ffff41"}, {"5f5fce", "c0c001"}, {"ce5fce", "01c001"}, {"de20de", "41ff41"},
      {"dfdfdf", "000000"}, {"dedede", "414141"}, {"5f5f5f", "c0c0c0"}, {"202020", "ffffff"},
      {"dedede", "414141"}, {"dedede", "414141"}, {"dedede", "414141"}, {"dedede", "414141"},
      {"dfdfdf", "000000"},
  };
  // Stops here on a mismatch, because the loop below indexes both tables with the same i.
  ASSERT_EQ(kColorArr.size(), std::size(rows));
  for (std::size_t i = 0; i < kColorArr.size(); ++i) {
    // Entry 0 is be0000: its hover colour de2020 has 0x20 added to each byte, and its text colour
    // 41ffff is each byte taken from 0xff.
    EXPECT_EQ(hoverColor(kColorArr[i]), rows[i].hover) << i;
    EXPECT_EQ(textColor(kColorArr[i]), rows[i].text) << i;
  }
  // Three digits are not accepted as a short form of a colour; the call throws instead of
  // returning something.
  EXPECT_THROW(textColor("fff"), std::invalid_argument);
}

TEST(StartButton, AcceptsTheThreeEndingsOnly) {
  struct Case {
    const char* path;
    bool accepted;
  } cases[] = {
      {"/p/shot.png", true},
      {"/p/shot.jpg", true},
      {"/p/shot.jpeg", true},
      {"/p/shotjpeg", true},
      {"jpeg", true},
      {".png", true},
      {"/p/shot.PNG", false},
      {"/p/shot.JPG", false},
      {"/p/shot.bmp", false},
      {"png", false},
      {"", false},
      {"/p/shot.png ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(acceptedScreenshot(c.path), c.accepted) << c.path;
}

TEST(FontFlags, DefaultsArePrivateAndNotEnumerable) {
  // The four results show two independent bits: the first argument adds 0x10 and the second
  // removes 0x20, so the defaults act as (true, false).
  EXPECT_EQ(fontFlags(), 0x30);
  EXPECT_EQ(fontFlags(true, true), 0x10);
  EXPECT_EQ(fontFlags(false, false), 0x20);
  EXPECT_EQ(fontFlags(false, true), 0);
}

TEST(GeneralData, EachWindowGetsItsOwnLists) {
  GeneralData a, b;
  // The write goes to one object and the reads to the other, so lists shared between windows would
  // fail here.
  a.colorArr[0] = "123456";
  EXPECT_EQ(b.colorArr[0], "be0000");
  EXPECT_EQ(b.colorArr.size(), 21u);
  EXPECT_EQ(b.featuresArr, (std::vector<std::string>{"bold", "italic", "underline", "overstrike"}));
}

}  // namespace
}  // namespace qs
