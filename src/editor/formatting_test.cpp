// Formatting commands on the real editor frame: palette buttons, custom colours, the name
// recolouring mode, and the tag table that the widget's tags give.
#include <gtest/gtest.h>

#include <set>

#include "editor_fixture.h"

namespace qs::testing {
namespace {

// Drives the real text widget through the editor's own buttons and compares the formatting it ends
// up with to literal rows. A test sets the text, plays steps that select characters or press
// palette, custom colour and rename buttons, and then reads the result in two ways. table() makes
// the editor rebuild its tags and flattens them into strings, while expectOneTagPerSlot() asks the
// widget itself. Selection, mode and custom tags live on in the editor between steps, so the order
// of steps is part of each case.
const std::string kEmoji = "\xF0\x9F\x98\x80";

// One user action on the editor.
struct Step {
  enum Kind { Select, Unselect, Code, Custom, Rename } kind;
  std::string a, b;  // Select: from, to; Custom: the colour text
  int k = 0;         // Code: palette button
};
Step sel(std::string a, std::string b) { return {Step::Select, std::move(a), std::move(b), 0}; }
Step unsel() { return {Step::Unselect, "", "", 0}; }
Step code(int k) { return {Step::Code, "", "", k}; }
Step custom(std::string c) { return {Step::Custom, std::move(c), "", 0}; }
Step renameMode() { return {Step::Rename, "", "", 0}; }

class Formatting : public EditorFixture {
 protected:
  void run(const Step& s) {
    switch (s.kind) {
      case Step::Select:
        select(s.a, s.b);
        break;
      case Step::Unselect:
        unselect();
        break;
      case Step::Code:
        pressCode(s.k);
        break;
      case Step::Custom:
        te->hexText.invoke("replace", "1.0", "end", s.a);
        // The swatch button applies its own text, not the box's. Without this call, which does the
        // work of the key release, the press would apply the colour the swatch held before.
        te->hexColoring("");
        press(te->hexButton);
        break;
      case Step::Rename:
        press(te->renameButton);
        break;
    }
  }
  // The tag table as text: per row, its cells as "ch:colour:feature" joined by "|".
  std::vector<std::string> table() {
    te->retagging();
    std::vector<std::string> out;
    for (const TagRow& row : te->tags) {
      std::string line;
      for (const TagCell& c : row) line += (line.empty() ? "" : "|") + c.ch + ":" + c.color + ":" + c.feature;
      out.push_back(line);
    }
    return out;
  }
  // No character holds two colour tags or two feature tags, and no line break holds any tag.
  void expectOneTagPerSlot() {
    // A tag that is neither sel nor in featuresArr counts as a colour, so custom colours are
    // covered without being listed here.
    std::set<std::string> features(te->featuresArr.begin(), te->featuresArr.end());
    // This index lies just past the widget's own final line break, so the walk includes that break
    // too. It can be taken once because the loop only reads.
    std::string end = te->inputText.invoke("index", "end");
    for (std::string i = "1.0"; te->inputText.invoke("compare", i, "<", end) == "1";
         i = te->inputText.invoke("index", i + " +1 chars")) {
      int colours = 0, feats = 0;
      for (const std::string& t : tk::splitList(te->inputText.invoke("tag", "names", i))) {
        if (t == "sel") continue;
        (features.count(t) ? feats : colours)++;
      }
      EXPECT_LE(colours, 1) << "at " << i;
      EXPECT_LE(feats, 1) << "at " << i;
      if (te->inputText.invoke("get", i) == "\n") {
        EXPECT_EQ(colours + feats, 0) << "line break at " << i;
      }
    }
  }
};

TEST_F(Formatting, CommandsGiveTheTagTable) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Step> steps;
    std::vector<std::string> rows;
  };
  // Selection ends are exclusive: 1.1 to 2.1 over "ab\ncd" takes b, the line break and c, which is
  // why a and d stay plain. A name is the text before a line's first colon, so "Al: a:b" recolours
  // Al alone, and "no colon" and ":x" have none. An emoji fills two columns, which puts the b of
  // the unshifted-colours case at 1.3.
  const Case cases[] = {
      {"colour a selected word", "Hi yo", {sel("1.0", "1.2"), code(1)}, {"H:fe3f3f:|i:fe3f3f:| ::|y::|o::"}},
      {"selection across lines leaves the line break untagged",
       "ab\ncd",
       {sel("1.1", "2.1"), code(0)},
       {"a::|b:be0000:", "c:be0000:|d::"}},
      {"selection ending at column 0 adds nothing to that line",
       "ab\ncd",
       {sel("1.0", "2.0"), code(16)},
       {"a::bold|b::bold", "c::|d::"}},
      {"overlapping colours: the later replaces the earlier",
       "abc",
       {sel("1.0", "1.3"), code(0), sel("1.1", "1.2"), code(15)},
       {"a:be0000:|b:000000:|c:be0000:"}},
      {"features replace each other, colours stay",
       "ab",
       {sel("1.0", "1.2"), code(4), code(16), sel("1.1", "1.2"), code(18)},
       {"a:00be00:bold|b:00be00:underline"}},
      {"reset takes the feature off only",
       "abc",
       {sel("1.0", "1.3"), code(5), code(19), sel("1.1", "1.2"), code(20)},
       {"a:3ffe3f:overstrike|b:3ffe3f:|c:3ffe3f:overstrike"}},
      {"nothing selected: nothing changes", "ab", {unsel(), code(0), code(16), code(20)}, {"a::|b::"}},
      {"custom colour, then a palette colour over part of it",
       "abc",
       {sel("1.0", "1.2"), custom("FF8000"), sel("1.1", "1.3"), code(0)},
       {"a:FF8000:|b:be0000:|c:be0000:"}},
      {"custom colour over a palette colour",
       "abc",
       {sel("1.0", "1.3"), code(0), sel("1.1", "1.2"), custom("a1b2c3")},
       {"a:be0000:|b:a1b2c3:|c:be0000:"}},
      {"names recoloured in the mode, selection ignored",
       "Steve: hi\nno colon\n:x\nAl: a:b",
       {sel("1.7", "1.9"), renameMode(), code(1)},
       {"S:fe3f3f:|t:fe3f3f:|e:fe3f3f:|v:fe3f3f:|e:fe3f3f:|:::| ::|h::|i::",
        "n::|o::| ::|c::|o::|l::|o::|n::", ":::|x::", "A:fe3f3f:|l:fe3f3f:|:::| ::|a::|:::|b::"}},
      {"names recoloured over earlier colours",
       "Al: x",
       {sel("1.0", "1.5"), code(0), renameMode(), code(15)},
       {"A:000000:|l:000000:|::be0000:| :be0000:|x:be0000:"}},
      {"feature code and reset in the mode act on names",
       "Al: x\nBo: y",
       {sel("1.0", "2.5"), code(17), renameMode(), code(16), sel("2.0", "2.1"), code(20)},
       {"A::|l::|:::italic| ::italic|x::italic", "B::|o::|:::italic| ::italic|y::italic"}},
      {"feature code in the mode",
       "Al: x",
       {renameMode(), code(18)},
       {"A::underline|l::underline|:::| ::|x::"}},
      {"custom colour in the mode",
       "Al: x",
       {renameMode(), custom("123abc")},
       {"A:123abc:|l:123abc:|:::| ::|x::"}},
      {"colours after an emoji do not shift",
       "a" + kEmoji + "bc",
       {sel("1.1", "1.3"), code(0), sel("1.3", "1.4"), code(15)},
       {"a::|" + kEmoji + ":be0000:|b:000000:|c::"}},
      {"an emoji in a name",
       kEmoji + "b: c",
       {renameMode(), code(2)},
       {kEmoji + ":d9a334:|b:d9a334:|:::| ::|c::"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setText(c.text);
    unselect();
    // The mode outlives a change of text. A case that left it on would turn the next case's
    // renameMode() into switching it off.
    if (te->renaming) press(te->renameButton);
    for (const Step& s : c.steps) run(s);
    EXPECT_EQ(table(), c.rows);
    expectOneTagPerSlot();
  }
}

// The editor must widen a selection that cuts an emoji in half. In the text used, a is column 0,
// the emoji columns 1 and 2, b column 3, and the line ends at 1.4.
TEST_F(Formatting, EmojiKeepsItsTwoColumnsTogether) {
  // Four-byte UTF-8, as a recognition result arrives.
  te->replaceText("a" + kEmoji + "b");
  select("1.0", "1.end");
  pressCode(0);
  // Whole characters are tagged: the emoji's two columns and the letters around it.
  EXPECT_EQ(te->inputText.invoke("tag", "ranges", "be0000"), "1.0 1.4");
  select("1.1", "1.2");  // half of the emoji
  pressCode(15);
  EXPECT_EQ(te->inputText.invoke("tag", "ranges", "000000"), "1.1 1.3");
  // Ranges come as start and end pairs: the earlier colour is left on 1.0 to 1.1, the a, and on
  // 1.3 to 1.4, the b.
  EXPECT_EQ(te->inputText.invoke("tag", "ranges", "be0000"), "1.0 1.1 1.3 1.4");
  EXPECT_EQ(te->inputText.invoke("index", "1.end"), "1.4");  // the line is intact
  te->retagging();
  ASSERT_EQ(te->tags.at(0).size(), 3u);
  EXPECT_EQ(te->tags[0][1].ch, kEmoji);
}

TEST_F(Formatting, CustomColourTagIsCreatedOnce) {
  setText("abc");
  select("1.0", "1.1");
  run(custom("FF8000"));
  select("1.1", "1.2");
  run(custom("FF8000"));
  run(custom("ff8000"));  // another case is another colour
  // Three uses give two entries: the second FF8000 finds its tag already there, and names are
  // compared with their case.
  EXPECT_EQ(te->customTags, (std::vector<std::string>{"FF8000", "ff8000"}));
  EXPECT_EQ(te->inputText.invoke("tag", "cget", "FF8000", "-foreground"), "#FF8000");
  // Pasting replaces the text but keeps the custom tags configured and listed.
  tk::call("clipboard", "clear");
  // With the clipboard empty, the paste removes the whole text. The widget keeps a tag's options
  // even when no character holds it.
  press(te->pasteButton);
  EXPECT_EQ(te->customTags.size(), 2u);
  EXPECT_EQ(te->inputText.invoke("tag", "cget", "FF8000", "-foreground"), "#FF8000");
}

TEST_F(Formatting, CustomColourIsCreatedEvenWhenNoCharacterTakesIt) {
  struct Case {
    const char* what;
    std::string text, from, to, colour;
    std::vector<std::string> rows;
  } cases[] = {
      {"only a line break selected", "ab\ncd", "1.2", "2.0", "123456", {"a::|b::", "c::|d::"}},
      // The palette tag of the same name keeps its foreground and takes the characters.
      {"a palette colour's digits", "ab", "1.0", "1.1", "be0000", {"a:be0000:|b::"}},
  };
  // Grows with the cases because the editor is not rebuilt between them: after the second case,
  // customTags must hold 123456 and then be0000.
  std::vector<std::string> created;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setText(c.text);
    select(c.from, c.to);
    run(custom(c.colour));
    created.push_back(c.colour);
    EXPECT_EQ(te->customTags, created);
    EXPECT_EQ(te->inputText.invoke("tag", "cget", c.colour, "-foreground"), "#" + c.colour);
    EXPECT_EQ(table(), c.rows);
    expectOneTagPerSlot();
  }
}

TEST_F(Formatting, BadCustomColourChangesNothingAndIsRetried) {
  setText("ab");
  select("1.0", "1.2");
  // Called directly because hexColoring() refuses a bad digit and leaves the swatch as it was, so
  // a press could not deliver this text.
  te->tag("zzzzzz");
  EXPECT_TRUE(te->customTags.empty());
  EXPECT_EQ(table(), (std::vector<std::string>{"a::|b::"}));
  te->tag("zzzzzz");
  EXPECT_TRUE(te->customTags.empty());
}

TEST_F(Formatting, NoSelectionDoesNotRebuildTheTable) {
  setText("ab");
  te->retagging();
  // The emptied table serves as a marker: had the press below rebuilt it, it would hold a row
  // again.
  te->tags.clear();
  unselect();
  pressCode(0);
  EXPECT_TRUE(te->tags.empty());
  te->tag("§skip");  // needs no selection
  EXPECT_EQ(te->tags.size(), 1u);
}

TEST_F(Formatting, RenamingTurnOffEndsTheModeAfterOneUse) {
  struct Case {
    bool turnOff;
    bool modeAfter;
    const char* style;
  } cases[] = {{false, true, "rename2.TButton"}, {true, false, "rename1.TButton"}};
  for (auto c : cases) {
    SCOPED_TRACE(c.turnOff);
    config->set("renamingTurnOff", c.turnOff);
    // set() changes config alone; the editor works from its own copy of the setting, which this
    // call refreshes.
    te->updateValues();
    setText("Al: x\nno colon");
    // The first case ends with the mode on, so it is switched off here to let the next press
    // switch it on in both cases.
    if (te->renaming) press(te->renameButton);
    press(te->renameButton);
    EXPECT_EQ(te->renameButton.cget("-style"), "rename2.TButton");
    // An image request's rebuild is no application: the mode stays on.
    te->tag("§skip");
    EXPECT_TRUE(te->renaming);
    EXPECT_EQ(table(), (std::vector<std::string>{"A::|l::|:::| ::|x::", "n::|o::| ::|c::|o::|l::|o::|n::"}));
    pressCode(3);
    EXPECT_EQ(table(), (std::vector<std::string>{"A:fefe3f:|l:fefe3f:|:::| ::|x::",
                                                 "n::|o::| ::|c::|o::|l::|o::|n::"}));
    EXPECT_EQ(te->renaming, c.modeAfter);
    EXPECT_EQ(te->renameButton.cget("-style"), c.style);
  }
  // Ends the mode also when no line holds a name.
  setText("no names");
  press(te->renameButton);
  // renamingTurnOff is still on from the last case, so this press, which finds no name to colour,
  // has to end the mode as well.
  pressCode(0);
  EXPECT_FALSE(te->renaming);
}

TEST_F(Formatting, TwoRenameClicksLeaveTheModeOff) {
  press(te->renameButton);
  press(te->renameButton);
  EXPECT_FALSE(te->renaming);
  EXPECT_EQ(te->renameButton.cget("-style"), "rename1.TButton");
}

}  // namespace
}  // namespace qs::testing
