/*
 * Pins the text form of the share code with literal examples and with round trips over the real
 * settings table. The digit functions are checked alone first; the fixture then encodes the
 * defaults with a few keys changed and decodes the result into a map by key. Both directions take
 * the type codes from the global config, so a change to the defaults, the key order or the type
 * codes also changes the literal codes expected here. The link, name and preset file functions
 * come last.
 */
#include "settings_editor/share_code.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "settings/config.h"

namespace qs::share {
namespace {

using testing::ScratchDir;

// Puts a fresh Config in the global pointer for the test. GoogleTest builds the fixture, and with
// it dir_, before SetUp and destroys it after TearDown, so the scratch directory outlives the
// config.
class ShareCodeTest : public ::testing::Test {
 protected:
  void SetUp() override { config = std::make_unique<Config>(); }
  void TearDown() override { config.reset(); }

  // The defaults with some keys changed.
  OrderedValues with(const std::map<std::string, Value>& changes) const {
    // Replaces values in a copy of the default entries, which keeps the key order that the type
    // codes are matched against. A key the defaults lack is ignored, so a misspelt one would test
    // the plain defaults.
    auto entries = config->baseVals().entries();
    for (auto& [key, value] : entries)
      if (auto it = changes.find(key); it != changes.end()) value = it->second;
    return OrderedValues(entries);
  }
  std::string encode(const std::map<std::string, Value>& changes) const {
    return encode_config_data(with(changes), config->datatypes());
  }
  std::map<std::string, Value> decoded(std::string_view code) const {
    const auto values = decode(code, config->datatypes());
    std::map<std::string, Value> out;
    // The decoded values carry no keys; index i finds the key, so type codes and default entries
    // must run parallel.
    for (std::size_t i = 0; i < values.size(); ++i) out[config->baseVals().entries()[i].first] = values[i];
    return out;
  }
  std::map<std::string, Value> expected(const std::map<std::string, Value>& changes) const {
    std::map<std::string, Value> out;
    for (const auto& [key, value] : with(changes)) out[key] = value;
    return out;
  }
  ScratchDir dir_;
};

TEST(ToUnsigned, Digits) {
  struct Case {
    std::int64_t number;
    int n;
    const char* text;
  };
  // Numbers from 62 to the power n on lose their high digits: 3844 = 62 * 62 gives 00. 300000 in
  // three digits keeps 300000 - 238328 = 61672 = 16 * 3844 + 2 * 62 + 44, which is G2i.
  const Case cases[] = {{0, 2, "00"},       {0, 3, "000"},   {61, 2, "0z"},      {62, 2, "10"},
                        {3843, 2, "zz"},    {3844, 2, "00"}, {238327, 3, "zzz"}, {238328, 3, "000"},
                        {300000, 3, "G2i"}, {900, 3, "0EW"}, {-5, 3, "000"},     {INT64_MAX, 2, "m7"}};
  for (const auto& c : cases) EXPECT_EQ(to_unsigned(c.number, c.n), c.text) << c.number;
}

TEST(FromBase62, Values) {
  struct Case {
    const char* text;
    std::int64_t value;
  };
  // A foreign character still has its place value: a space before 1 gives -1 * 62 + 1 = -61. The
  // letter é is two bytes but one digit, so two of them give -62 - 1 = -63.
  const Case cases[] = {{"", 0},     {"0", 0},   {"z", 61}, {"10", 62}, {"zz", 3843}, {"0EW", 900},
                        {" 1", -61}, {"\n", -1}, {"-", -1}, {"é", -1},  {"éé", -63},  {"\xff", -1}};
  for (const auto& c : cases) EXPECT_EQ(from_62_to_10(c.text), c.value) << c.text;
}

TEST_F(ShareCodeTest, WorkedExamples) {
  EXPECT_EQ(encode({}), "000EW0BI00l00o0A0QZ0O00");
  // 0X is 33 = 32 + 1, the bits of changelog and lightOverwriting. The final V3 is 31 * 62 + 3 =
  // 1925, that is 1922 + 3: a negative correction is stored as 1922 plus its size.
  EXPECT_EQ(encode({{"changelog", true}, {"lightOverwriting", true}, {"xcorrection", std::int64_t{-3}}}),
            "0X0EW0BI00l00o0A0QZ0OV3");
  EXPECT_EQ(decoded("000EW0BI00l00o0A0QZ0O00"), expected({}));
  EXPECT_EQ(decoded("0X0EW0BI00l00o0A0QZ0OV3"),
            expected({{"changelog", true}, {"lightOverwriting", true}, {"xcorrection", std::int64_t{-3}}}));
}

TEST_F(ShareCodeTest, FlagBlockBits) {
  const std::map<std::string, int> bit = {{"changelog", 32},         {"renamingTurnOff", 16},
                                          {"useLatestInputPath", 8}, {"useLatestOutputPath", 4},
                                          {"useLatestName", 2},      {"lightOverwriting", 1}};
  std::map<std::string, Value> all;
  for (const auto& [key, value] : bit) {
    SCOPED_TRACE(key);
    const std::string code = encode({{key, true}});
    EXPECT_EQ(code.substr(0, 2), to_unsigned(value, 2));
    EXPECT_EQ(decoded(code), expected({{key, true}}));
    all[key] = true;
  }
  // The six bits together make 63 = 1 * 62 + 1, hence 11.
  EXPECT_EQ(encode(all).substr(0, 2), "11");
  EXPECT_EQ(decoded(encode(all)), expected(all));
}

TEST_F(ShareCodeTest, NumbersAtTheirLimits) {
  const auto& types = config->datatypes();
  const auto& keys = config->baseVals().entries();
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i] == "b0") continue;
    const std::string key = keys[i].first;
    SCOPED_TRACE(key);
    // m is how many codes the field has; the second character of the type code is its digit count,
    // so two digits give 3844.
    std::int64_t m = 1;
    for (int k = 0; k < types[i][1] - '0'; ++k) m *= 62;
    struct Case {
      std::int64_t written, read;
    };
    std::vector<Case> cases;
    if (types[i][0] == 'u') {
      cases = {{0, 0}, {1, 1}, {m - 1, m - 1}, {m, 0}, {m + 5, 5}, {5 * m + 7, 7}, {-1, 0}, {INT64_MIN, 0}};
    } else {
      // Signed fields keep 0 to m / 2 as they are and use the codes above for negatives. With m =
      // 3844, 1923 is written as V1 and reads as -1, and 3843 is zz, read as -1921. -1922 would
      // need code 3844, which wraps to 00. The loop covers the range that survives unchanged,
      // -1921 to 1922.
      cases = {{m / 2 + 1, -1}, {m - 1, -(m / 2 - 1)}, {-(m / 2), 0}, {m + 3, 3}};
      for (std::int64_t v = -(m / 2 - 1); v <= m / 2; ++v) cases.push_back({v, v});
    }
    for (const auto& c : cases) {
      const std::string code = encode({{key, c.written}});
      // The length is fixed at two flag digits and 21 number digits; the substr offsets further
      // down rely on that.
      ASSERT_EQ(code.size(), 23u);
      EXPECT_EQ(decoded(code), expected({{key, c.read}})) << c.written << " as " << code;
    }
  }
  EXPECT_EQ(encode({{"xcorrection", std::int64_t{1922}}}).substr(21), "V0");
  EXPECT_EQ(encode({{"xcorrection", std::int64_t{1923}}}).substr(21), "V1");
  EXPECT_EQ(encode({{"xcorrection", std::int64_t{-1921}}}).substr(21), "zz");
  EXPECT_EQ(encode({{"xcorrection", std::int64_t{-1922}}}).substr(21), "00");
  EXPECT_EQ(encode({{"width", std::int64_t{300000}}}).substr(2, 3), "G2i");
  // Values far outside every field still give a code that reads back and encodes to itself.
  const std::string extreme = encode({{"xcorrection", INT64_MIN}, {"width", INT64_MAX}, {"x", INT64_MIN}});
  // Decoding does not give back the extreme values, so the check is that encoding the decoded ones
  // repeats the same text.
  auto entries = config->baseVals().entries();
  const auto back = decode(extreme, config->datatypes());
  for (std::size_t k = 0; k < entries.size(); ++k) entries[k].second = back[k];
  EXPECT_EQ(encode_config_data(OrderedValues(entries), config->datatypes()), extreme);
}

TEST_F(ShareCodeTest, MalformedCodes) {
  const auto i = [](std::int64_t v) { return Value{v}; };
  std::map<std::string, Value> zeros;
  for (const auto& [key, value] : config->baseVals())
    zeros[key] = std::holds_alternative<bool>(value) ? Value{false} : Value{std::int64_t{0}};
  auto zerosWith = [&](std::map<std::string, Value> changes) {
    auto out = zeros;
    for (auto& [k, v] : changes) out[k] = v;
    return out;
  };
  struct Case {
    const char* name;
    std::string code;
    std::map<std::string, Value> values;
  };
  // zz is 3843 = 60 * 64 + 3, and a space before 1 is -61 = -64 + 3, so the low six bits of both
  // are 3: the last two flags. In 000E the width has only 0E left, which reads as 14 and is not
  // filled up to 0E0. The 21 zeros lead up to the last field, xcorrection.
  const std::vector<Case> cases = {
      {"line break after the code", "000EW0BI00l00o0A0QZ0O00\n", expected({})},
      {"surplus characters", "0X0EW0BI00l00o0A0QZ0OV3zzzz!!",
       expected({{"changelog", true}, {"lightOverwriting", true}, {"xcorrection", i(-3)}})},
      {"empty", "", zeros},
      {"short", "0X0EW", zerosWith({{"changelog", true}, {"lightOverwriting", true}, {"width", i(900)}})},
      {"short inside a field", "000E", zerosWith({{"width", i(14)}})},
      {"flag block zz keeps six bits", "zz",
       zerosWith({{"useLatestName", true}, {"lightOverwriting", true}})},
      {"flag block space 1", " 1", zerosWith({{"useLatestName", true}, {"lightOverwriting", true}})},
      {"flag block 11", "11",
       zerosWith({{"changelog", true},
                  {"renamingTurnOff", true},
                  {"useLatestInputPath", true},
                  {"useLatestOutputPath", true},
                  {"useLatestName", true},
                  {"lightOverwriting", true}})},
      {"foreign characters count -1", "00 -?", zerosWith({{"width", i(-1 * 3844 - 62 - 1)}})},
      {"a non-ASCII letter is one character", "00é00", zerosWith({{"width", i(-3844)}})},
      {"xcorrection V1", std::string(21, '0') + "V1", zerosWith({{"xcorrection", i(-1)}})},
      {"xcorrection zz", std::string(21, '0') + "zz", zerosWith({{"xcorrection", i(-1921)}})},
      {"xcorrection V0", std::string(21, '0') + "V0", zerosWith({{"xcorrection", i(1922)}})},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded(c.code), c.values) << c.name;
}

TEST(ShareLink, NamesAndLinks) {
  EXPECT_EQ(shareLink("https://s.example/", "my preset & #1", "000"),
            "https://s.example/?n=my preset & #1&d=000");
  struct Case {
    const char* path;
    const char* name;
  };
  // The suffix match is case-sensitive and removes one .conf only. A backslash separates path
  // parts on Windows but is an ordinary file name character elsewhere, so the expected names
  // differ by platform.
  const Case paths[] = {{"/home/u/preset.conf", "preset"},
                        {"/home/u/My.CONF", "My.CONF"},
                        {"a.conf.conf", "a.conf"},
                        {"/x/.conf", ""},
#ifdef _WIN32
                        {"C:\\Users\\u\\saved.conf", "saved"},
                        {"C:/Users/u\\mixed/last.conf", "last"},
#else
                        {"/home/u/back\\slash.conf", "back\\slash"},
#endif
                        {"noext", "noext"}};
  for (const auto& c : paths) EXPECT_EQ(presetNameFromPath(c.path), c.name) << c.path;
  const Case typed[] = {
      {"\n", "preset"}, {"", "preset"}, {"my name\n", "my name"}, {"two\nlines\n", "twolines"}, {" \n", " "}};
  for (const auto& c : typed) EXPECT_EQ(presetNameFromTyped(c.path), c.name) << c.path;
}

TEST_F(ShareCodeTest, PresetFileHoldsTheCodeAlone) {
  writePresetFile("preset.conf", "000EW0BI00l00o0A0QZ0O00");
  EXPECT_EQ(testing::readFile("preset.conf"), "000EW0BI00l00o0A0QZ0O00");
  testing::writeFile("crlf.conf", "ab\r\ncd\re\n");
  EXPECT_EQ(readPresetFile("crlf.conf"), "ab\ncd\ne\n");
  testing::writeFile("bad.conf", "\xff\xfe");
  EXPECT_THROW(readPresetFile("bad.conf"), std::runtime_error);
  EXPECT_THROW(readPresetFile("missing.conf"), std::runtime_error);
  EXPECT_THROW(writePresetFile("no/such/folder/p.conf", "x"), std::runtime_error);
}

}  // namespace
}  // namespace qs::share
