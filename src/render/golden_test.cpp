// Renders the cases of tests/data/golden/cases.txt and compares every pixel with the golden
// images that tools/golden/make_goldens.py made with the reference imaging library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "render_test_util.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

// One block of the case file. settings keep the file's order, and tags holds one entry for each
// "row" line.
struct GoldenCase {
  std::string name, input;
  std::vector<std::pair<std::string, std::int64_t>> settings;
  TagTable tags;
};

// Reads line by line, with each line adding to the newest case. The order therefore matters: "set"
// and "row" need a "case" before them, and "seg" needs a "row". A file that cannot be opened gives
// an empty list, which the test rejects.
std::vector<GoldenCase> readCases() {
  std::ifstream in(testing::testDataDir() / "golden" / "cases.txt", std::ios::binary);
  std::vector<GoldenCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "case") {
      cases.emplace_back();
      words >> cases.back().name >> cases.back().input;
    } else if (word == "set") {
      std::string item;
      while (words >> item) {
        const auto eq = item.find('=');
        // Splits at the first '='; std::stoll throws when no number follows.
        cases.back().settings.emplace_back(item.substr(0, eq), std::stoll(item.substr(eq + 1)));
      }
    } else if (word == "row") {
      cases.back().tags.emplace_back();
    } else if (word == "seg") {
      // seg COLOR FEATURE TEXT: the text is everything after the third space.
      const auto a = line.find(' '), b = line.find(' ', a + 1), c = line.find(' ', b + 1);
      // In "seg red - Hi there" the spaces are at 3, 7 and 9, giving "red", "-" and "Hi there".
      // Reading words from the stream would lose the spacing inside the text.
      const std::string color = line.substr(a + 1, b - a - 1);
      std::string feature = line.substr(b + 1, c - b - 1);
      if (feature == "-") feature.clear();
      const TagTable seg = testing::tagsFromText(line.substr(c + 1), color, feature);
      auto& row = cases.back().tags.back();
      // Appending lets several "seg" lines form one row with changing colours.
      row.insert(row.end(), seg[0].begin(), seg[0].end());
    } else {
      ADD_FAILURE() << "bad line in cases.txt: " << line;
    }
  }
  return cases;
}

TEST(RenderGolden, EveryPixelMatchesTheReference) {
  const auto cases = readCases();
  ASSERT_FALSE(cases.empty());
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RendererEnv env;
    // Settings go in before makeRenderer, so they are in place when the renderer is built.
    for (const auto& [key, value] : c.settings) config->set(key, value);
    env.makeRenderer();
    const fs::path golden = testing::testDataDir() / "golden";
    CompletionEvent ev;
    std::string status;
    IC->setStatusLine([&](const std::string& t) { status = t; });
    ::testing::internal::CaptureStdout();
    IC->make(c.tags, (golden / c.input).string(), "./", c.name, false, ev);
    ev.reported();  // lets a failure text out
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, "");
    const Image got = readImage(c.name + ".png");
    const Image want = readImage((golden / (c.name + ".png")).string());
    // Equal sizes are required first, because the loop below indexes both buffers with one
    // counter.
    ASSERT_EQ((std::vector<int>{got.width, got.height, got.channels}),
              (std::vector<int>{want.width, want.height, want.channels}));
    std::size_t differing = 0, first = got.pixels.size();
    for (std::size_t i = 0; i < got.pixels.size(); ++i)
      if (got.pixels[i] != want.pixels[i]) {
        ++differing;
        first = std::min(first, i);
      }
    // Turns the byte index into a position: with 4 channels and width 5, byte 50 is pixel 12, at
    // column 2 of row 2.
    EXPECT_EQ(differing, 0u) << "first at pixel " << first / want.channels % want.width << ","
                             << first / want.channels / want.width;
  }
}

}  // namespace
}  // namespace qs
