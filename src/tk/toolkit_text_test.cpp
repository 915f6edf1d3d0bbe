/*
 * Checks the two conversions against tables of exact bytes, then sweeps short byte strings for
 * well-formed output. The first test covers text that survives the trip both ways. The second
 * covers malformed input, where only fromToolkitForm is called because its repairs cannot be
 * undone.
 */
#include "tk/toolkit_text.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/text_file.h"

namespace qs::tk {
namespace {

const std::string kEmoji = "\xF0\x9F\x98\x80";              // U+1F600 as four bytes
// ED A0 BD is the high half 0xD83D and ED B8 80 the low half 0xDE00.
const std::string kEmojiPair = "\xED\xA0\xBD\xED\xB8\x80";  // the same as the toolkit keeps it
const std::string kReplacement = "\xEF\xBF\xBD";            // U+FFFD

TEST(ToolkitForm, StandardTextAndItsToolkitFormBothWays) {
  struct Case {
    const char* what;
    // Literals are split before a "b" because a hex escape would otherwise take it in as another
    // digit.
    std::string standard, toolkit;
  } cases[] = {
      {"empty", "", ""},
      {"program text", "[exit] $x {\n", "[exit] $x {\n"},
      {"Cyrillic and the section sign", "Привет §4", "Привет §4"},
      {"an emoji between letters", "a" + kEmoji + "b", "a" + kEmojiPair + "b"},
      {"two emoji", kEmoji + kEmoji, kEmojiPair + kEmojiPair},
      {"first character past the BMP", "\xF0\x90\x80\x80", "\xED\xA0\x80\xED\xB0\x80"},
      {"last character", "\xF4\x8F\xBF\xBF", "\xED\xAF\xBF\xED\xBF\xBF"},
      {"NUL", std::string("a\0b", 3), "a\xC0\x80" "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(toToolkitForm(c.standard), c.toolkit);
    EXPECT_EQ(fromToolkitForm(c.toolkit), c.standard);
    EXPECT_EQ(fromToolkitForm(c.standard), c.standard);  // standard text is already standard
  }
}

TEST(ToolkitForm, WhatTheToolkitMayHoldBesidesComesBackWellFormed) {
  struct Case {
    const char* what;
    std::string toolkit, standard;
  } cases[] = {
      {"lone high half", "a\xED\xA0\xBD" "b", "a" + kReplacement + "b"},
      {"lone low half", "\xED\xB8\x80", kReplacement},
      {"high half at the end", "a\xED\xA0\xBD", "a" + kReplacement},
      {"two high halves, then a low one", "\xED\xA0\xBD" + kEmojiPair, kReplacement + kEmoji},
      {"a Latin-1 byte", "caf\xE9", "caf\xC3\xA9"},
      {"a stray continuation byte", "\x80", "\xC2\x80"},
      {"a cut sequence", "\xE2\x82", "\xC3\xA2\xC2\x82"},
      {"an overlong form", "\xE0\x80\xAF", "\xC3\xA0\xC2\x80\xC2\xAF"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In the cut sequence E2 82 neither byte starts a character, so each is converted by itself:
    // E2 to C3 A2 and 82 to C2 82.
    EXPECT_EQ(fromToolkitForm(c.toolkit), c.standard);
  }
  // Every text of two bytes, and of three after each lead byte with special ranges.
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b) {
      const std::string two{static_cast<char>(a), static_cast<char>(b)};
      // The sweep checks validity, not the exact result. ASSERT ends the test at the first bad
      // input and prints its bytes in decimal.
      ASSERT_TRUE(textfile::isValidUtf8(fromToolkitForm(two))) << a << " " << b;
      // E0 and F0 can begin overlong forms, ED surrogate halves, and F4 values past U+10FFFF.
      // After F0 or F4, three bytes are always a cut sequence, so those rounds test the fallback
      // for single bytes.
      for (unsigned char lead : {0xE0, 0xED, 0xF0, 0xF4}) {
        const std::string three = static_cast<char>(lead) + two;
        ASSERT_TRUE(textfile::isValidUtf8(fromToolkitForm(three))) << int(lead) << " " << a << " " << b;
      }
    }
  }
}

}  // namespace
}  // namespace qs::tk
