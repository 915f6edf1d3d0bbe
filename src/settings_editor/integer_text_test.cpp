/*
 * Checks which texts count as integer texts or flag words and which number an integer text stands
 * for, with the limits of 64 bits among the edge cases.
 */
#include "settings_editor/integer_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qs {
namespace {

TEST(IntegerText, PlainDecimal) {
  struct Case {
    const char* text;
    // nullopt marks a text that is no integer text; the field serves both checks below, so
    // plainDecimal and isIntegerText must agree on each case.
    std::optional<std::string> plain;
  };
  const Case cases[] = {
      {"0", "0"},
      {"47", "47"},
      {"+47", "47"},
      {"0047", "47"},
      {"-5", "-5"},
      {"-0", "0"},
      {"+05", "5"},
      {" 900 ", "900"},
      {"\t12\n", "12"},
      {"\xC2\xA0" "31\xE3\x80\x80", "31"},  // Unicode white space, as the settings model reads it
      {"1_000", "1000"},
      {"1_0_0", "100"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"000000000000000000000000047", "47"},
      // Beyond 64 bits: no number the settings model can hold, so no integer text.
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"+", std::nullopt},
      {"- 5", std::nullopt},
      {"4.5", std::nullopt},
      {"0x10", std::nullopt},
      {"1__0", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"1 2", std::nullopt},
      {"++1", std::nullopt},
      {"abc", std::nullopt},
      {"4x2", std::nullopt},
      {"٣", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(plainDecimal(c.text), c.plain);
    EXPECT_EQ(isIntegerText(c.text), c.plain.has_value());
  }
}

// The negative side reaches one further: 9223372036854775808 fits with a minus and not without. In
// " -0_3 " the blanks, the leading zero and the underscore drop out, which leaves -3.
TEST(IntegerText, ParseStopsAtSixtyFourBits) {
  EXPECT_EQ(parseIntegerText("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parseIntegerText("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(parseIntegerText("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parseIntegerText(" -0_3 "), -3);
}

// Unlike integer texts, flag words allow no surrounding blanks: " 900 " is a number, " True" is no
// flag.
TEST(IntegerText, FlagWordsAreExact) {
  for (const char* w : {"True", "False"}) EXPECT_TRUE(isFlagWord(w)) << w;
  for (const char* w : {"true", "TRUE", " True", "1", "", "Fals"}) EXPECT_FALSE(isFlagWord(w)) << w;
}

}  // namespace
}  // namespace qs
