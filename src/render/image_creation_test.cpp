/*
 * Drives the renderer through its public interface and checks settings, pixels, files and printed
 * lines. Tests build a RendererEnv with the settings they need, and most then create the global IC
 * and write their own input images. Request tests mostly go through runMake, which records status
 * texts, captures standard output, calls make and then plays the waiting status worker. The
 * environment must exist before the renderer, because construction reads config and the files in
 * the data folder. Comparisons with a fresh renderer or a text-free image stand in for stored
 * reference pictures.
 */
#include "render/image_creation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "memory_bound.h"
#include "render_test_util.h"
#include "test_images.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using testing::RendererEnv;
using Clock = std::chrono::steady_clock;

// Replaces every elapsed-seconds figure ("0.07", "12.5") that follows "time: " with "T".
std::string maskTimes(std::string out) {
  // The search resumes one character on, so a line with several figures is handled as well. The 6
  // is the length of "time: "; "Execution time: 1.5s" becomes "Execution time: Ts", keeping the
  // unit.
  for (std::size_t at = out.find("time: "); at != std::string::npos; at = out.find("time: ", at + 1)) {
    std::size_t end = at + 6;
    while (end < out.size() && (std::isdigit(static_cast<unsigned char>(out[end])) || out[end] == '.')) ++end;
    out.replace(at + 6, end - at - 6, "T");
  }
  return out;
}

// GoogleTest allows one standard-output capture at a time, so f must not start another.
std::string capture(const std::function<void()>& f) {
  ::testing::internal::CaptureStdout();
  f();
  return ::testing::internal::GetCapturedStdout();
}

// Sets five values away from their defaults and leaves fontsize alone, so that each number read
// back can be traced to its setting.
TEST(RenderImageCreation, ConstructionReadsSettingsMeasuresAndFades) {
  RendererEnv env({{"x", std::int64_t{30}},
                   {"y", std::int64_t{40}},
                   {"xmax", std::int64_t{900}},
                   {"linespacing", std::int64_t{7}},
                   {"xcorrection", std::int64_t{-2}}});
  const std::string out = capture([] { IC = std::make_unique<ImageCreation>(); });
  // The fade's time is all that construction prints.
  EXPECT_EQ(maskTimes(out), "execution time: T\n");

  const auto s = IC->settings();
  // maxlen is derived rather than read: xmax 900 minus x 30 gives 870.
  EXPECT_EQ((std::vector<int>{s->x, s->y, s->xmax, s->maxlen, s->fontsize, s->linespacing, s->xcorrection}),
            (std::vector<int>{30, 40, 900, 870, 24, 7, -2}));
  EXPECT_EQ(IC->height, 22);  // the tallest capital of the game font at 24 px
  // The line advance is the measured height plus linespacing: 22 + 7.
  EXPECT_EQ(s->yshift, 29);
  EXPECT_NE(s->font, s->fontbold);
  EXPECT_NE(s->font, s->fontitalic);
  const std::map<std::string, std::shared_ptr<const Face>> expected = {{"", s->font},
                                                                       {"underline", s->font},
                                                                       {"overstrike", s->font},
                                                                       {"italic", s->fontitalic},
                                                                       {"bold", s->fontbold}};
  // Comparing shared pointers checks identity: the entries must be the very face objects of the
  // snapshot, not equal ones loaded twice.
  EXPECT_EQ(s->fonts, expected);

  ASSERT_EQ(IC->wm.channels, 4);
  std::set<int> alphas;
  // The fourth byte of each pixel is its alpha, hence the start at 3 and the step of 4.
  for (std::size_t i = 3; i < IC->wm.pixels.size(); i += 4) alphas.insert(IC->wm.pixels[i]);
  // After the fade a pixel is either fully clear or has alpha 10 of 255; a set shows at once if
  // another value slipped in.
  EXPECT_EQ(alphas, (std::set<int>{0, 10}));
}

#ifndef _WIN32  // Liberation Sans, the Linux stand-in for Arial
TEST(RenderImageCreation, AnUnusableGameFaceMakesAllThreeTheFallback) {
  struct Case {
    const char* file;
    bool corrupt;  // written over with text instead of removed
  };
  // The files are opened in the order regular, bold, italic. Spoiling the bold or italic one
  // therefore shows that faces already opened are given up as well, while the corrupt case covers
  // a file that exists but cannot be parsed.
  const Case cases[] = {{"minecraftbold.ttf", false},
                        {"minecraft.ttf", false},
                        {"minecraftitalic.ttf", false},
                        {"minecraftbold.ttf", true}};
  for (const Case& c : cases) {
    RendererEnv env;
    const fs::path file = env.dir().data() / c.file;
    if (c.corrupt)
      testing::writeFile(file, "not a font");
    else
      fs::remove(file);
    const std::string out = capture([] { IC = std::make_unique<ImageCreation>(); });
    // Falling back is silent: the output is the same as with the game's own faces.
    EXPECT_EQ(maskTimes(out), "execution time: T\n") << c.file;
    const auto s = IC->settings();
    EXPECT_EQ(s->font->familyName(), "Liberation Sans") << c.file;
    EXPECT_EQ(s->font->size(), 24) << c.file;
    // The same object is expected three times, as the fallback is opened once and shared.
    EXPECT_EQ(s->fontbold, s->font) << c.file;
    EXPECT_EQ(s->fontitalic, s->font) << c.file;
    ASSERT_EQ(s->fonts.size(), 5u);
    for (const auto& [feature, face] : s->fonts) EXPECT_EQ(face, s->font) << feature;
  }
}
#endif

// Covers zero and a negative size, at construction and again in a push.
TEST(RenderImageCreation, FontsizeBelowOneFallsBackToTheDefaultSize) {
  for (std::int64_t size : {std::int64_t{0}, std::int64_t{-5}}) {
    RendererEnv env({{"fontsize", size}});
    const std::string out = capture([] { IC = std::make_unique<ImageCreation>(); });
    EXPECT_NE(out.find("fontsize " + std::to_string(size) + " is below 1, using 24\n"), std::string::npos)
        << out;
    const auto s = IC->settings();
    // The snapshot reports the size in use, not the rejected setting.
    EXPECT_EQ(s->fontsize, 24);
    EXPECT_EQ(s->font->size(), 24);
    EXPECT_EQ(IC->height, 22);
    // The same holds for a push.
    env.set({{"fontsize", std::int64_t{30}}});
    // Moving to 30 first makes the next check meaningful: without it, size 24 could simply be left
    // over from construction.
    IC->updateValues();
    env.set({{"fontsize", size}});
    capture([] { IC->updateValues(); });
    EXPECT_EQ(IC->settings()->font->size(), 24);
  }
}

#ifndef _WIN32  // fontconfig's configuration decides what is installed
// Hides every installed font from this test process (each test runs in a process of its own,
// and fontconfig reads its configuration once).
void hideInstalledFonts(const fs::path& dir) {
  testing::writeFile(dir / "empty-fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
  // The last argument replaces a value inherited from the environment, which would otherwise win.
  setenv("FONTCONFIG_FILE", (dir / "empty-fonts.conf").c_str(), 1);
}

TEST(RenderImageCreation, WithoutAnyFaceConstructionFailsAndAPushKeepsTheOldFaces) {
  if (::testing::UnitTest::GetInstance()->test_to_run_count() > 1)
    GTEST_SKIP() << "hides the installed fonts; needs a process of its own (as under ctest)";
  RendererEnv env;
  env.makeRenderer();
  // Kept to compare face pointers after the failed push.
  const auto before = IC->settings();
  hideInstalledFonts(env.dir().path());
  for (const char* f : {"minecraft.ttf", "minecraftbold.ttf", "minecraftitalic.ttf"})
    fs::remove(env.dir().data() / f);
  // Builds a temporary, so the renderer in IC survives for the push below.
  EXPECT_THROW(ImageCreation(), FontFileError);

  // All three game files are gone by now, so loading fails on both the game faces and the
  // fallback; x, linespacing and fontsize are read before that point.
  env.set({{"x", std::int64_t{5}}, {"linespacing", std::int64_t{1}}, {"fontsize", std::int64_t{30}}});
  EXPECT_THROW(IC->updateValues(), FontFileError);
  const auto s = IC->settings();
  EXPECT_EQ(s->x, 5);  // what was re-read before the failure stays
  EXPECT_EQ(s->maxlen, s->xmax - 5);
  // The new linespacing of 1 is added to the height already measured, since no new face could be
  // measured.
  EXPECT_EQ(s->yshift, IC->height + 1);
  EXPECT_EQ(s->font, before->font);
  EXPECT_EQ(s->fonts, before->fonts);
  // The faces keep the size they were loaded with although 30 was asked for.
  EXPECT_EQ(s->font->size(), 24);
}
#endif

// The first two cases fail while the logo is read; the last is a valid PNG that fails the
// constructor's own test for four channels.
TEST(RenderImageCreation, ConstructionFailsWithoutAUsableWatermark) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
  };
  const Case cases[] = {
      {"missing", [](const fs::path& p) { fs::remove(p); }},
      {"not an image", [](const fs::path& p) { testing::writeFile(p, "not an image"); }},
      {"three channels", [](const fs::path& p) { writePng(p.string(), testing::patternImage(8, 4, 3)); }},
  };
  for (const Case& c : cases) {
    RendererEnv env;
    // The logo is spoiled before construction because the constructor reads it once and keeps the
    // faded pixels.
    c.spoil(env.dir().data() / "fhlogo.png");
    // Accepts any exception type, as the cases fail at different points.
    capture([&] { EXPECT_ANY_THROW(ImageCreation()) << c.name; });
  }
}

TEST(RenderImageCreation, PushReloadsFacesAndReadsTheSettings) {
  RendererEnv env;
  env.makeRenderer();
  const auto before = IC->settings();
  env.set({{"fontsize", std::int64_t{30}},
           {"linespacing", std::int64_t{4}},
           {"x", std::int64_t{100}},
           {"xmax", std::int64_t{600}},
           {"y", std::int64_t{9}},
           {"xcorrection", std::int64_t{3}}});
  // A push with a usable size prints nothing; the watermark is not faded again, so there is no
  // time to report.
  EXPECT_EQ(capture([] { IC->updateValues(); }), "");
  const auto s = IC->settings();
  EXPECT_EQ(s->font->size(), 30);
  EXPECT_EQ(s->fontbold->size(), 30);
  EXPECT_EQ(s->fontitalic->size(), 30);
  EXPECT_EQ(s->yshift, IC->height + 4);
  // maxlen must follow the new pair: 600 minus 100 gives 500.
  EXPECT_EQ((std::vector<int>{s->x, s->y, s->xmax, s->maxlen, s->xcorrection}),
            (std::vector<int>{100, 9, 600, 500, 3}));
  // The lookup table has to be rebuilt with the faces, or drawText would go on using the old ones.
  EXPECT_EQ(s->fonts.at("bold"), s->fontbold);
  // The snapshot a render holds is untouched by the push.
  EXPECT_EQ(before->font->size(), 24);
  EXPECT_EQ(before->x, 47);
}

TEST(RenderImageCreation, AfterAFontsizePushLinesStandAsAfterAFreshStart) {
  // What a renderer started with the size measures and draws: its glyph height, its line
  // advance and two lines of text.
  struct Fresh {
    int height, yshift;
    std::vector<std::uint8_t> pixels;
  };
  // Two lines are needed: the second one's position depends on yshift, so a wrong line advance
  // shows in the pixels.
  const TagTable tags = testing::tagsFromText("Ab Qy\nJg", "3ffe3f");
  auto measure = [&] {
    // A new background for each measurement, so that earlier drawings cannot show through.
    Image img = testing::patternImage(160, 140, 3);
    std::string advances;
    IC->drawText(img, tags, *IC->settings(), advances);
    return Fresh{IC->height, IC->settings()->yshift, img.pixels};
  };
  RendererEnv env({{"x", std::int64_t{4}}, {"y", std::int64_t{4}}});
  // Reference values, taken from a renderer constructed at each size.
  std::map<std::int64_t, Fresh> fresh;
  for (std::int64_t size : {std::int64_t{12}, std::int64_t{24}, std::int64_t{28}, std::int64_t{40}}) {
    env.set({{"fontsize", size}});
    env.makeRenderer();
    fresh.emplace(size, measure());
  }
  // At 24 the tallest capital is 22 px, so the pitch there is 32; at 28 it must grow.
  EXPECT_EQ(fresh.at(24).yshift, 32);
  // Guards the test itself: if 28 gave the same advance as 24, a push that ignored the height
  // would pass.
  EXPECT_GT(fresh.at(28).yshift, 32);

  env.set({{"fontsize", std::int64_t{24}}});
  env.makeRenderer();
  // Up, further up, down below the start size, and back.
  for (std::int64_t size : {std::int64_t{28}, std::int64_t{40}, std::int64_t{12}, std::int64_t{24}}) {
    SCOPED_TRACE(size);
    env.set({{"fontsize", size}});
    capture([] { IC->updateValues(); });
    const Fresh pushed = measure();
    EXPECT_EQ(pushed.height, fresh.at(size).height);
    EXPECT_EQ(pushed.yshift, fresh.at(size).yshift);
    // A plain comparison inside EXPECT_TRUE keeps a failure from dumping 67200 bytes of pixels.
    EXPECT_TRUE(pushed.pixels == fresh.at(size).pixels) << "the drawing differs from a fresh start's";
  }
}

TEST(RenderImageCreation, HexToDec) {
  RendererEnv env;
  env.makeRenderer();
  struct Case {
    std::string color;
    Rgb rgb;
  };
  // Besides both letter cases, this pins the lengths that are accepted: digits after the sixth are
  // ignored, and a lone fifth digit forms a channel by itself, so "12345" ends in 5.
  const Case cases[] = {
      {"d9a334", {217, 163, 52}}, {"ffffff", {255, 255, 255}}, {"D9A334", {217, 163, 52}},
      {"3f3f3f12", {63, 63, 63}}, {"000000", {0, 0, 0}},       {"12345", {18, 52, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IC->hextodec(c.color), c.rgb) << c.color;
    // The second call is answered from the memo and must agree with the parsed result.
    EXPECT_EQ(IC->hextodec(c.color), c.rgb) << c.color << " (memoised)";
  }
  // The first three run out of digits before the third channel. The others hold characters a
  // lenient number parser would accept or skip, such as a sign, a space or a 0x prefix.
  for (const char* bad : {"", "ff", "ffff", "gg0000", "ff 000", "-f0000", "+f0000", "0x0000"})
    EXPECT_THROW(IC->hextodec(bad), std::invalid_argument) << bad;
}

// With letlen 5 and basex 100 the run covers columns 98 to 106, nine in number, reaching past the
// letter on both sides.
TEST(RenderImageCreation, DecorationRunsUseTheCurrentY) {
  RendererEnv env({{"y", std::int64_t{50}}});
  env.makeRenderer();
  const Rgb c{1, 2, 3};
  const DecorationRun u = IC->compare("underline", 5, 100, 0, c);
  ASSERT_EQ(u.size(), 9u);
  EXPECT_EQ(u.front(), (DecorationPoint{98, 70, c}));
  EXPECT_EQ(u.back(), (DecorationPoint{106, 70, c}));
  const DecorationRun o = IC->compare("overstrike", 5, 100, 30, c);
  // Two rows of nine points, stored column by column: the first two entries share x 98 and differ
  // in y.
  ASSERT_EQ(o.size(), 18u);
  EXPECT_EQ(o[0], (DecorationPoint{98, 90, c}));
  EXPECT_EQ(o[1], (DecorationPoint{98, 91, c}));
  EXPECT_EQ(o[17], (DecorationPoint{106, 91, c}));
  EXPECT_EQ(IC->makeunderline(5, 100, 0, c), u);
  EXPECT_EQ(IC->makeoverstrike(5, 100, 30, c), o);
  // "Underline" is here because the match is case-sensitive.
  for (const char* f : {"bold", "italic", "", "Underline"})
    EXPECT_TRUE(IC->compare(f, 5, 100, 0, c).empty()) << f;
  env.set({{"y", std::int64_t{10}}});
  IC->updateValues();
  // The underline lies 20 below the y setting when basey is 0: 70 for y 50 above, 30 for y 10 now.
  EXPECT_EQ(IC->makeunderline(5, 100, 0, c).front().y, 30);
}

TEST(RenderImageCreation, FormatSeconds) {
  struct Case {
    double s;
    const char* text;
  };
  // 0.004 rounds down to nothing but still prints a decimal, 0.996 carries into the seconds, and
  // 0.07 must keep its inner zero.
  const Case cases[] = {{2.0, "2.0"},    {2.001, "2.0"},    {1.5, "1.5"},         {0.07, "0.07"},
                        {0.0, "0.0"},    {0.004, "0.0"},    {12.345678, "12.35"}, {12.3, "12.3"},
                        {1.346, "1.35"}, {3.14159, "3.14"}, {0.996, "1.0"},       {0.1, "0.1"}};
  for (const Case& c : cases) EXPECT_EQ(formatSeconds(c.s), c.text) << c.s;
}

// What one request left behind.
struct Outcome {
  std::vector<std::string> status;  // texts posted to the status line
  bool eventSet = false;
  bool setBeforePost = true;  // every status text came after the event was set
  bool postedBeforeReport = false;  // a status text came before the status worker's report
  std::string out;  // standard output
};

// The test plays the status worker, held back to the very last: it reports only once make has
// returned.
Outcome runMake(const TagTable& tags, const std::string& input, const std::string& dir,
                const std::string& name, bool show = false) {
  Outcome o;
  CompletionEvent ev;
  // The hook refers to locals of this call, so it is valid only until runMake returns; the next
  // runMake installs its own before calling make.
  IC->setStatusLine([&](const std::string& t) {
    // The running "and" keeps a single early post visible even when later ones are in order.
    o.setBeforePost = o.setBeforePost && ev.isSet();
    o.status.push_back(t);
  });
  o.out = capture([&] { IC->make(tags, input, dir, name, show, ev); });
  o.eventSet = ev.isSet();
  // Read before reported() is called, so a text already in the list came too early.
  o.postedBeforeReport = !o.status.empty();
  // Lets the event release a failure text it was handed; without this call the status list would
  // stay empty.
  ev.reported();
  return o;
}

// Runs with three and four channels, since the saved file must keep the screenshot's channel
// count.
TEST(RenderMake, SavesTheImageAndPrintsItsSteps) {
  struct Case {
    const char* name;
    int channels;
  };
  for (const Case c : {Case{"rgb", 3}, Case{"rgba", 4}}) {
    RendererEnv env;
    env.makeRenderer();
    const Image in = testing::patternImage(300, 120, c.channels);
    writePng("shot.png", in);
    fs::create_directory("out");
    const Outcome o = runMake(testing::tagsFromText("Hi you"), "shot.png", "out/", "result");
    EXPECT_TRUE(o.eventSet);
    EXPECT_TRUE(o.status.empty());
    // One advance per character, the space included: H 16, i 8, space 10, then 16 each for y, o
    // and u. The line ends in a space because each number is followed by one.
    EXPECT_EQ(maskTimes(o.out), "16 8 10 16 16 16 \nsaved\nExecution time: Ts\n") << o.out;
    const Image out = readImage("out/result.png");
    EXPECT_EQ(out.channels, c.channels) << c.name;
    EXPECT_EQ(out.width, 300);
    EXPECT_EQ(out.height, 120);
    EXPECT_NE(out.pixels, in.pixels) << c.name;
    // Far from text and watermark, the screenshot's pixels (alpha included) stay.
    EXPECT_TRUE(std::equal(out.row(119), out.row(119) + 300 * c.channels, in.row(119))) << c.name;
  }
}

TEST(RenderMake, OtherPixelFormatsAreConvertedAndDrawn) {
  // Palette, 16-bit grey, grey with alpha and 16-bit colour: each is drawn on as the RGB or RGBA
  // image it decodes to (readImage's conversion is held against the reference elsewhere), so
  // the output equals the output for that image saved as a plain RGB(A) screenshot.
  struct Case {
    const char* file;
    int channels;
  };
  const Case cases[] = {{"basn3p08.png", 3}, {"basn0g16.png", 3}, {"basn4a08.png", 4}, {"basn2c16.png", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The text starts near the corner because these screenshots are tiny, 32 by 32 pixels.
    RendererEnv env({{"x", std::int64_t{4}}, {"y", std::int64_t{0}}});
    env.makeRenderer();
    fs::create_directory("out");
    const std::string in = (testing::testDataDir() / "corpus" / "pngsuite" / c.file).string();
    const Image decoded = readImage(in);
    ASSERT_EQ(decoded.channels, c.channels);
    // The decoded pixels saved again as an ordinary PNG give the second request the same picture
    // without the unusual format.
    writePng("plain.png", decoded);
    const TagTable tags = testing::tagsFromText("W", "fe3f3f");
    const Outcome o = runMake(tags, in, "out/", "r");
    EXPECT_TRUE(o.status.empty());
    EXPECT_TRUE(runMake(tags, "plain.png", "out/", "plain").status.empty());
    const Image out = readImage("out/r.png");
    ASSERT_EQ((std::vector<int>{out.width, out.height, out.channels}),
              (std::vector<int>{decoded.width, decoded.height, c.channels}));
    EXPECT_TRUE(out.pixels == readImage("out/plain.png").pixels);
    // The letter is there: its red fill inside its black outline, over the screenshot's pixels.
    int red = 0, black = 0;
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        const std::uint8_t* p = out.row(y) + static_cast<std::size_t>(x) * c.channels;
        // Each comparison adds 0 or 1, so the sums count pure fill pixels and pure outline pixels.
        red += p[0] == 0xfe && p[1] == 0x3f && p[2] == 0x3f;
        black += p[0] == 0 && p[1] == 0 && p[2] == 0;
      }
    // Loose lower bounds: they prove that the letter was drawn without fixing its exact shape.
    EXPECT_GT(red, 20);
    EXPECT_GT(black, 40);
    // Right of the letter and its outline, and above the watermark, the screenshot stays.
    for (int x = 28; x < out.width; ++x)
      EXPECT_TRUE(std::equal(out.row(1) + x * c.channels, out.row(1) + (x + 1) * c.channels,
                             decoded.row(1) + x * c.channels))
          << "column " << x;
  }
}

TEST(RenderMake, TheScreenshotsColourProfileIsKept) {
  RendererEnv env;
  env.makeRenderer();
  fs::create_directory("out");
  const fs::path png = testing::testDataDir() / "corpus/jpeg/png/monkey16.png";
  // A JPEG segment holds less than 64 KiB, so a profile of 150000 bytes is spread over several
  // segments that have to be joined again in order.
  const std::string large = testing::fakeIccProfile(150'000, "RGB ");
  testing::writeFile("profiled.jpg", testing::jpegWithIccProfile(300, 120, large));
  const struct {
    std::string input, profile;
  } cases[] = {
      {png.string(), testing::iccpProfileOf(testing::readFile(png))},
      {"profiled.jpg", large},
  };
  for (const auto& c : cases) {
    // Without this check two empty profiles would compare equal and the test would prove nothing.
    ASSERT_FALSE(c.profile.empty()) << c.input;
    const Outcome o = runMake(testing::tagsFromText("Hi"), c.input, "out/", "r");
    ASSERT_TRUE(o.status.empty()) << c.input;
    EXPECT_EQ(testing::iccpProfileOf(testing::readFile("out/r.png")), c.profile) << c.input;
  }
}

// A PNG file whose header claims width x height pixels, with no pixel data.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  // PNG stores its integers with the most significant byte first.
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&](const std::string& typeAndData) {
    // PNG's CRC-32 covers the chunk type and data but not the length. It starts from all ones and
    // is inverted when written.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : typeAndData) {
      crc ^= c;
      // 0 - (crc & 1) is all ones or all zeros, so the polynomial is applied exactly when the low
      // bit is set.
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // The length field counts data alone, so the four type bytes are subtracted; an empty IDAT
    // gets length 0.
    return be32(static_cast<std::uint32_t>(typeAndData.size() - 4)) + typeAndData + be32(~crc);
  };
  // The lengths are given explicitly because the IHDR tail contains zero bytes, at which a plain C
  // string would end.
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         chunk("IHDR" + be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5)) + chunk("IDAT") +
         chunk("IEND");
}

TEST(RenderMake, FailuresSetTheEventAndLeaveTheirTextBehindTheStatusWorkersReport) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    TagTable tags;
    const char* input;
    const char* dir;
    const char* text;
  };
  // Returns a function rather than cutting the file now, because shot.png exists only once the
  // loop has written it.
  const auto truncated = [](const char* from, const char* to) {
    return [from, to] {
      std::string bytes = testing::readFile(from);
      testing::writeFile(to, bytes.substr(0, bytes.size() / 2));
    };
  };
  const std::string jpeg = (testing::testDataDir() / "golden" / "input.jpg").string();
  const std::string jpegCopy = "cut.jpg";
  // Failures are spread over the stages of make: reading the screenshot, measuring the text and
  // saving. The folder passes the existence check and fails in the read, so it gets the general
  // text. The huge file is a few dozen bytes long but claims 400 million pixels in its header,
  // which decides its text.
  const Case cases[] = {
      {"no screenshot", [] {}, testing::tagsFromText("a"), "nothere.png", "out/", kNotFoundText},
      {"no output directory", [] {}, testing::tagsFromText("a"), "shot.png", "nodir/", kNotFoundText},
      {"truncated PNG", truncated("shot.png", "cut.png"), testing::tagsFromText("a"), "cut.png", "out/",
       kFailedText},
      {"truncated JPEG",
       [jpeg] {
         std::string b = testing::readFile(jpeg);
         testing::writeFile("cut.jpg", b.substr(0, 300));
       },
       testing::tagsFromText("a"), "cut.jpg", "out/", kFailedText},
      {"not an image", [] { testing::writeFile("junk.png", "plain text"); }, testing::tagsFromText("a"),
       "junk.png", "out/", kFailedText},
      {"empty file", [] { testing::writeFile("empty.png", ""); }, testing::tagsFromText("a"), "empty.png",
       "out/", kFailedText},
      {"a folder as screenshot", [] { fs::create_directory("folder.png"); }, testing::tagsFromText("a"),
       "folder.png", "out/", kFailedText},
      {"bad colour", [] {}, testing::tagsFromText("ab", "zz0000"), "shot.png", "out/", kFailedText},
      {"more pixels than any screenshot", [] { testing::writeFile("huge.png", pngHeaderOnly(20000, 20000)); },
       testing::tagsFromText("a"), "huge.png", "out/", kTooLargeText},
      {"unknown feature", [] {}, testing::tagsFromText("ab", "ffffff", "shadow"), "shot.png", "out/",
       kFailedText},
      {"a JPEG scan bomb",
       [] { testing::writeFile("bomb.jpg", testing::scanBombJpeg(2048, 2048, 5000, true)); },
       testing::tagsFromText("a"), "bomb.jpg", "out/", kFailedText},
  };
  for (const Case& c : cases) {
    // Recording is switched on for all three values, so that an unchanged storage file means the
    // failure prevented it.
    RendererEnv env({{"useLatestInputPath", true}, {"useLatestOutputPath", true}, {"useLatestName", true}});
    env.makeRenderer();
    writePng("shot.png", testing::patternImage(120, 60, 3));
    fs::create_directory("out");
    // Must follow the writing of shot.png, which some cases cut in half.
    c.prepare();
    const std::string storageBefore = testing::readFile("data/storage.txt");
    const Outcome o = runMake(c.tags, c.input, c.dir, "result");
    EXPECT_TRUE(o.eventSet) << c.name;
    // However late the status worker reports, the failure text waits for the report.
    EXPECT_FALSE(o.postedBeforeReport) << c.name;
    // Exactly one text is expected, so a failure posted twice would show as well.
    EXPECT_EQ(o.status, std::vector<std::string>{c.text}) << c.name;
    EXPECT_TRUE(o.setBeforePost) << c.name;
    EXPECT_FALSE(fs::exists("out/result.png")) << c.name;
    // A missing output folder is reported, not created.
    EXPECT_FALSE(fs::exists("nodir")) << c.name;
    EXPECT_EQ(testing::readFile("data/storage.txt"), storageBefore) << c.name;
    // The value in memory must be untouched too, not just the file.
    EXPECT_EQ(storage_file->gv("latestName"), "") << c.name;
    // A missing path is printed as the bare status text; other failures print their reason after a
    // fixed prefix.
    EXPECT_NE(o.out.find(std::string(c.text) == kNotFoundText ? kNotFoundText : "image not made: "),
              std::string::npos)
        << c.name << ": " << o.out;
  }
}

TEST(RenderMake, FailureLinesFollowWhatWasDoneBeforeTheFailure) {
  // A missing screenshot stops before any layout; a missing output folder only at the save,
  // after the whole text was measured ("i" is 8 px wide, the space 10).
  struct Case {
    const char* name;
    const char* input;
    const char* dir;
    std::string out;
  };
  const Case cases[] = {
      {"no screenshot", "nothere.png", "out/", std::string(kNotFoundText) + "\n"},
      {"no output directory", "shot.png", "nodir/", "8 10 8 \n" + std::string(kNotFoundText) + "\n"},
  };
  for (const Case& c : cases) {
    RendererEnv env;
    env.makeRenderer();
    writePng("shot.png", testing::patternImage(120, 60, 3));
    fs::create_directory("out");
    const Outcome o = runMake(testing::tagsFromText("i i"), c.input, c.dir, "result");
    // Compares the whole output, so advances printed a second time by the failure path would be
    // noticed.
    EXPECT_EQ(o.out, c.out) << c.name;
  }
}

TEST(RenderMake, TextWhollyOutsideTheImageIsClippedWithoutFailing) {
  // Every case must give the very image that no text at all gives: the watermark alone.
  struct Case {
    const char* name;
    // The ordinary right limit applies unless a case names its own.
    std::int64_t x, y, xcorrection, xmax = 1647;
  };
  // Ten to the twelfth does not fit an int; the renderer holds such a setting at 1073741823 before
  // computing with it.
  constexpr std::int64_t kFar = 1'000'000'000'000;  // beyond 32 bits
  // The screenshot is 120 by 60. At x 124 the outline's leftmost pixel is column 121, past the
  // last column 119. With xcorrection -400 each advance turns negative, so the pen moves further
  // left with each letter.
  const Case cases[] = {
      // The outline reaches 3 px left of the pen, the underline 2 px.
      {"x just past the right edge and the outline", 124, 0, 0},
      {"x far right of the edge", 5000, 0, 0},
      {"y below the bottom edge (outline included)", 0, 64, 0},
      {"far above the top edge", 0, -500, 0},
      {"pen running far to the left", -40, 0, -400},
      {"x and xmax at opposite far ends", -kFar, 0, 0, kFar},
      {"x far right, xmax far left", kFar, 0, 0, -kFar},
      {"y far below", 0, kFar, 0},
      {"y far above", 0, -kFar, 0},
  };
  for (const Case& c : cases) {
    RendererEnv env({{"x", c.x}, {"y", c.y}, {"xcorrection", c.xcorrection}, {"xmax", c.xmax}});
    env.makeRenderer();
    writePng("shot.png", testing::patternImage(120, 60, 4));
    fs::create_directory("out");
    // A table without cells draws no glyph, which gives the watermark-only picture to compare
    // with.
    const Outcome bare = runMake(TagTable{{}}, "shot.png", "out/", "bare");
    const Outcome o =
        runMake(testing::tagsFromText("Wide words here\n\xD0\x96\xD0\xB6 again", "fe3f3f", "underline"),
                "shot.png", "out/", "text");
    EXPECT_TRUE(bare.status.empty() && o.status.empty()) << c.name;
    EXPECT_EQ(readImage("out/text.png").pixels, readImage("out/bare.png").pixels) << c.name;
  }
}

#ifndef _WIN32  // a child process with a bounded address space: fork and setrlimit
TEST(RenderMake, VeryWideImagesAreDrawnInASmallMultipleOfTheirOwnMemory) {
  // The watermark copy is a fifth of the width wide and a quarter of that high whatever the
  // image's height: built whole, it would take gigabytes on these.
  struct Case {
    std::uint32_t width, height;
  };
  // The first image decodes to 536870910 bytes in a single row, the second to 480000000 in four.
  for (const Case c : {Case{178'956'970, 1}, Case{40'000'000, 4}}) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
    RendererEnv env;
    env.makeRenderer();
    testing::writeFile("wide.png", testing::blackBilevelPng(c.width, c.height));
    fs::create_directory("out");
    // Four times the decoded image, and 512 MiB for the program itself (libraries, fonts,
    // threads' stacks and arenas).
    const std::uint64_t decoded = std::uint64_t{c.width} * c.height * 3;
    // The work runs in a child process, where a failed GoogleTest check would not reach this one,
    // so the outcome comes back as a number. For the first case the limit is about 2.5 GiB.
    const int status = testing::runWithinAddressSpace(4 * decoded + (std::uint64_t{512} << 20), [] {
      std::vector<std::string> texts;
      IC->setStatusLine([&](const std::string& t) { texts.push_back(t); });
      CompletionEvent ev;
      IC->make(TagTable{{}}, "wide.png", "out/", "wide", false, ev);
      // Zero means success: no failure text arrived and the file exists.
      return texts.empty() && fs::exists("out/wide.png") ? 0 : 1;
    });
    ASSERT_EQ(status, 0) << name << ": not drawn within the bound";
    // The saved file's header (decoding it here would cost as much again).
    const std::string head = testing::readFile("out/wide.png").substr(16, 8);
    // In a PNG, width and height are the eight bytes at offset 16, after the 8-byte signature and
    // the 4-byte length and type of the first chunk.
    EXPECT_EQ(head, testing::blackBilevelPng(c.width, c.height).substr(16, 8)) << name;
  }
}
#endif

TEST(RenderMake, RecordsTheLastUsedValuesThatAreOn) {
  struct Case {
    bool input, output, name;
    const char* expectedFile;  // nullptr: the file is not rewritten
  };
  // When one value is on, the whole file is rewritten, so the other keys appear with the empty
  // values they hold. Lines end in CR LF.
  const Case cases[] = {
      {false, false, false, nullptr},
      {false, false, true, "latestInputPath=\r\nlatestOutputPath=\r\nlatestName=result\r\n"},
      {true, true, true, "latestInputPath=shot.png\r\nlatestOutputPath=out/\r\nlatestName=result\r\n"},
  };
  for (const Case& c : cases) {
    RendererEnv env(
        {{"useLatestInputPath", c.input}, {"useLatestOutputPath", c.output}, {"useLatestName", c.name}});
    env.makeRenderer();
    writePng("shot.png", testing::patternImage(60, 40, 3));
    fs::create_directory("out");
    // A text the program would not write itself, so its survival proves that the file was not
    // rewritten.
    testing::writeFile("data/storage.txt", "sentinel");
    const Outcome o = runMake(testing::tagsFromText("a"), "shot.png", "out/", "result");
    EXPECT_TRUE(o.status.empty());
    EXPECT_EQ(testing::readFile("data/storage.txt"), c.expectedFile ? c.expectedFile : "sentinel");
  }
}

TEST(RenderMake, ASavedImageIsReportedAsSavedWhateverRecordingTheLastUsedValuesMeets) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"data folder missing", [] { fs::remove_all("data"); }},
      {"file read-only",
       [] {
         fs::permissions("data/storage.txt",
                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
       }},
      {"a folder in the file's place",
       [] {
         fs::remove("data/storage.txt");
         fs::create_directory("data/storage.txt");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RendererEnv env({{"useLatestInputPath", true}, {"useLatestOutputPath", true}, {"useLatestName", true}});
    env.makeRenderer();
    writePng("shot.png", testing::patternImage(60, 40, 3));
    fs::create_directory("out");
    // Spoiled after the renderer is made, since construction needs the fonts and the logo in the
    // data folder.
    c.spoil();
    const Outcome o = runMake(testing::tagsFromText("a"), "shot.png", "out/", "result");
    EXPECT_TRUE(fs::exists("out/result.png"));
    EXPECT_TRUE(o.eventSet);
    // No failure text follows the status worker's "Создалось за".
    EXPECT_TRUE(o.status.empty()) << o.status.front();
    // The failure is a line of its own, after the image's own lines.
    const std::string masked = maskTimes(o.out);
    const std::string head = "14 \nsaved\nExecution time: Ts\nlast-used values not recorded: ";
    // rfind from position 0 tests for a prefix: the lines of the finished image must come first
    // and in this order.
    EXPECT_EQ(masked.rfind(head, 0), 0u) << masked;
    // The reason's wording may vary by platform, so just its shape is checked: one newline, at the
    // very end.
    EXPECT_EQ(std::count(masked.begin() + head.size(), masked.end(), '\n'), 1) << masked;
    EXPECT_EQ(masked.back(), '\n');
    EXPECT_EQ(masked.find(kNotFoundText), std::string::npos);
    EXPECT_EQ(masked.find("image not made"), std::string::npos);
    EXPECT_EQ(storage_file->gv("latestName"), "result");  // assigned before the write failed
  }
}

TEST(RenderMake, ThrowingHooksNeverLeaveMakeAndTheEventIsSet) {
  RendererEnv env;
  env.makeRenderer();
  writePng("shot.png", testing::patternImage(60, 40, 3));
  fs::create_directory("out");
  // make is called directly in this test because runMake would replace the throwing status line
  // with its own.
  IC->setStatusLine([](const std::string&) { throw std::runtime_error("status line gone"); });
  IC->setViewer([](const std::string&) { throw std::runtime_error("no viewer"); });
  struct Case {
    const char* input;
    bool show;
  };
  // The first case fails and leaves a text for the status line; the second succeeds and reaches
  // the viewer, so both throwing hooks are exercised.
  for (const Case c : {Case{"nothere.png", false}, Case{"shot.png", true}}) {
    CompletionEvent ev;
    capture([&] { EXPECT_NO_THROW(IC->make(testing::tagsFromText("a"), c.input, "out/", "t", c.show, ev)); });
    EXPECT_TRUE(ev.isSet()) << c.input;
    // A failure text handed over meets the throwing status line on the status worker.
    EXPECT_NO_THROW(ev.reported()) << c.input;
  }
}

TEST(RenderMake, ViewerOpensOnlyWhenAskedAndAfterTheEvent) {
  for (bool show : {false, true}) {
    RendererEnv env;
    env.makeRenderer();
    writePng("shot.png", testing::patternImage(60, 40, 3));
    fs::create_directory("out");
    std::vector<std::string> shown;
    // The viewer is installed before the event exists, so it looks the event up through this
    // pointer, which is null until then.
    CompletionEvent* current = nullptr;
    bool setBeforeShow = false;
    IC->setViewer([&](const std::string& p) {
      shown.push_back(p);
      setBeforeShow = current && current->isSet();
    });
    CompletionEvent ev;
    current = &ev;
    capture([&] { IC->make(testing::tagsFromText("a"), "shot.png", "out/", "v", show, ev); });
    // The viewer gets the full path with its extension, exactly once, and is not called when
    // showing was not requested.
    EXPECT_EQ(shown, show ? std::vector<std::string>{"out/v.png"} : std::vector<std::string>{});
    // Without a viewer call the flag keeps its initial false; with one, the event must already
    // have been set.
    EXPECT_EQ(setBeforeShow, show);
  }
}

}  // namespace
}  // namespace qs
