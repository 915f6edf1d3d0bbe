// The game's own chat (letters over a drop shadow, GUI scales 2-4), on game-style shots from
// recognition/game_shots.h: telling it from the program's outlined chat and from scenes without
// chat, and finding its letters pixel for pixel.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench_util.h"
#include "recognition/game_shots.h"
#include "recognition/prepare.h"
#include "scratch_dir.h"

namespace qs::recognition {
namespace {

using qs::testing::ScratchDir;
using qs::testing::sourceDir;

const Face& gameFace() {
  static const Face face((sourceDir() / "data/minecraft.ttf").string(), shots::kFontPixelSize);
  return face;
}

const Image& scene(std::size_t index) {
  static std::map<std::size_t, Image> made;
  auto it = made.find(index);
  if (it == made.end())
    it = made.emplace(index,
                      shots::makeScene(shots::scenes().at(index), static_cast<std::uint32_t>(40 + index)))
             .first;
  return it->second;
}

// Messages of every kind the chat shows: white, coloured names, one message all in a colour.
std::vector<shots::Message> messages(std::uint32_t seed, int count = 4) {
  const char names[] = "ce9a6b";
  std::vector<shots::Message> out;
  int i = 0;
  for (const auto& line : shots::chatLines(seed, count)) {
    const char text = i % 3 == 2 ? names[i % 6] : 'f';
    out.push_back(shots::chatMessage(line, shots::chatColour(names[i % 6]), shots::chatColour(text)));
    ++i;
  }
  return out;
}

// The shot as a JPEG of quality 90 read back, the way a player's JPEG screenshot arrives.
Image throughJpeg(const Image& im) {
  ScratchDir dir(false);
  const std::string path = (dir.path() / "shot.jpg").string();
  qs::bench::writeJpeg(path, im, 90);
  return readImage(path);
}

struct Mismatch {
  long letters = 0, missed = 0, extra = 0;
};

// Compares the ink found with the letters drawn, font pixel for font pixel.
Mismatch compare(const ChatInk& found, const shots::GameShot& shot) {
  Mismatch m;
  for (int v = 0; v < shot.inkHeight; ++v)
    for (int u = 0; u < shot.inkWidth; ++u) {
      const bool want = shot.ink[static_cast<std::size_t>(v) * shot.inkWidth + u];
      const bool got =
          u < found.width && v < found.height && found.ink[static_cast<std::size_t>(v) * found.width + u];
      m.letters += want;
      m.missed += want && !got;
      m.extra += got && !want;
    }
  return m;
}

struct GameCase {
  std::size_t scene;
  int scale;
  double opacity;
  int phase;
  std::string input;
};

// Every scale (and 5) and opacity, over bright, dark, busy and flat scenes, cropped or not,
// with the chat input bar open or closed; the HUD and the crosshair are always there.
const GameCase kGameCases[] = {
    {0, 2, 0.0, 0, ""},      {1, 2, 0.3, 1, "/msg Ждан ok"},
    {5, 2, 0.5, 1, ""},      {3, 3, 0.0, 2, ""},
    {4, 3, 0.3, 0, ""},      {7, 3, 0.5, 1, "hi"},
    {6, 4, 0.0, 3, "/home"}, {2, 4, 0.3, 1, ""},
    {0, 4, 0.5, 2, ""},      {1, 5, 0.5, 4, ""},
};

shots::GameShot gameShot(const GameCase& c, std::uint32_t seed) {
  shots::GameShotOptions o;
  o.scale = c.scale;
  o.opacity = c.opacity;
  o.phaseX = c.phase;
  o.phaseY = (c.phase + 1) % c.scale;
  o.input = c.input;
  return shots::drawGameShot(scene(c.scene), messages(seed), o, gameFace());
}

std::string describe(const GameCase& c) {
  return shots::scenes()[c.scene].name + ", scale " + std::to_string(c.scale) + ", opacity " +
         std::to_string(c.opacity) + ", phase " + std::to_string(c.phase);
}

TEST(DetectShadowedChat, FindsTheScaleAndGridOfGameChat) {
  for (const auto& c : kGameCases) {
    const shots::GameShot shot = gameShot(c, 7);
    for (bool jpeg : {false, true}) {
      const ChatStyle style = detectShadowedChat(jpeg ? throughJpeg(shot.image) : shot.image);
      const std::string what = describe(c) + (jpeg ? ", JPEG" : ", PNG");
      EXPECT_EQ(style.scale, c.scale) << what;
      EXPECT_EQ(style.lossy, jpeg) << what;
      EXPECT_EQ(style.phaseX, c.phase) << what;
      EXPECT_EQ(style.phaseY, (c.phase + 1) % c.scale) << what;
    }
  }
}

// A shot of the benchmark's make: five messages in the given name and text colours.
Image benchShot(std::size_t sceneIndex, std::uint32_t seed, const char (*colours)[2], int scale,
                double opacity, int phaseX, int phaseY, const std::string& input = "") {
  std::vector<shots::Message> chat;
  const auto lines = shots::chatLines(seed, 5);
  for (std::size_t i = 0; i < lines.size(); ++i)
    chat.push_back(
        shots::chatMessage(lines[i], shots::chatColour(colours[i][0]), shots::chatColour(colours[i][1])));
  shots::GameShotOptions o;
  o.scale = scale;
  o.opacity = opacity;
  o.phaseX = phaseX;
  o.phaseY = phaseY;
  o.input = input;
  const Image scene =
      shots::makeScene(shots::scenes()[sceneIndex], static_cast<std::uint32_t>(101 + sceneIndex));
  return throughJpeg(shots::drawGameShot(scene, chat, o, gameFace()).image);
}

TEST(DetectShadowedChat, JpegRunsShortenedAtEitherEndKeepTheGrid) {
  // Counting only where the runs start put these a pixel to the right.
  const char first[][2] = {{'f', 'f'}, {'d', '2'}, {'b', 'e'}, {'a', '2'}, {'6', 'c'}};
  const char second[][2] = {{'a', 'f'}, {'a', 'f'}, {'c', 'c'}, {'7', '3'}, {'d', '3'}};
  struct Case {
    Image shot;
    int scale, phaseX, phaseY;
  };
  const Case cases[] = {
      {benchShot(7, 182235, first, 3, 0.0, 1, 0, "/msg Orrin ok"), 3, 1, 0},
      {benchShot(7, 118917, second, 4, 0.3, 1, 3, "/msg Orrin ok"), 4, 1, 3},
  };
  for (const auto& c : cases) {
    const ChatStyle style = detectShadowedChat(c.shot);
    EXPECT_EQ(style.scale, c.scale);
    EXPECT_EQ(style.phaseX, c.phaseX) << c.scale;
    EXPECT_EQ(style.phaseY, c.phaseY) << c.scale;
  }
}

TEST(DetectShadowedChat, GameChatOnBusyStoneWithoutABoxIsFound) {
  // The stone's chance matches leave the JPEG's peak only a little above the next offset.
  const char colours[][2] = {{'d', '7'}, {'3', '3'}, {'a', 'c'}, {'d', '2'}, {'c', 'd'}};
  const ChatStyle style = detectShadowedChat(benchShot(3, 213942, colours, 4, 0.0, 2, 1));
  EXPECT_EQ(style.scale, 4);
  EXPECT_TRUE(style.lossy);
  EXPECT_EQ(style.phaseX, 2);
  EXPECT_EQ(style.phaseY, 1);
}

TEST(DetectShadowedChat, ChanceExactMatchesOfAJpegDoNotSetTheScale) {
  // A scale-4 JPEG whose few exact matches happen to peak at offset 2, and stand out there
  // against the offsets next to it.
  const char colours[][2] = {{'6', 'f'}, {'5', 'f'}, {'5', 'f'}, {'e', '5'}, {'e', 'f'}};
  const ChatStyle style = detectShadowedChat(benchShot(2, 79322, colours, 4, 0.3, 3, 3));
  EXPECT_EQ(style.scale, 4);
  EXPECT_TRUE(style.lossy);
}

TEST(DetectShadowedChat, DarkChatIsToldByTheHudItsShotShows) {
  // Chat all in a dark colour has no bright letters to count; the HUD's item counts still tell
  // the scale and that the shot is lossless, and the chat's letters are then found as any.
  for (char dark : {'1', '4', '8'})
    for (int scale : {2, 4}) {
      std::vector<shots::Message> chat;
      for (const auto& line : shots::chatLines(6, 4))
        chat.push_back(shots::chatMessage(line, shots::chatColour(dark), shots::chatColour(dark)));
      shots::GameShotOptions o;
      o.scale = scale;
      o.opacity = 0.3;
      const shots::GameShot shot = shots::drawGameShot(scene(3), chat, o, gameFace());
      const std::string what = std::string(1, dark) + ", scale " + std::to_string(scale);
      const ChatStyle style = detectShadowedChat(shot.image);
      ASSERT_EQ(style.scale, scale) << what;
      EXPECT_FALSE(style.lossy) << what;
      // A walk up-left may run on into grey stone of the letters' own dark grey.
      const Mismatch m = compare(findShadowedChat(shot.image, style), shot);
      EXPECT_EQ(m.missed, 0) << what;
      EXPECT_LT(m.extra * 100, m.letters * 8) << what;
    }
}

TEST(DetectShadowedChat, ProgramsOwnOutlinedShotsAreNotGameChat) {
  const Face face((sourceDir() / "data/minecraft.ttf").string(), 24);
  const auto lines = shots::chatLines(3, 8);
  for (std::size_t sc = 0; sc < shots::scenes().size(); ++sc) {
    Image im = scene(sc);
    for (std::size_t i = 0; i < lines.size(); ++i)
      shots::drawOutlinedText(im, face, 20, 620 + static_cast<int>(i) * 40, lines[i],
                              shots::chatColour("fe7ba3c9"[i]));
    EXPECT_EQ(detectShadowedChat(im).scale, 0) << shots::scenes()[sc].name;
    EXPECT_EQ(detectShadowedChat(throughJpeg(im)).scale, 0) << shots::scenes()[sc].name << ", JPEG";
  }
}

TEST(DetectShadowedChat, ScenesWithoutChatAreNotGameChat) {
  for (std::size_t sc = 0; sc < shots::scenes().size(); ++sc)
    for (std::uint32_t seed : {1u, 2u}) {
      const Image im = shots::makeScene(shots::scenes()[sc], seed);
      const std::string what = shots::scenes()[sc].name + " " + std::to_string(seed);
      EXPECT_EQ(detectShadowedChat(im).scale, 0) << what;
      EXPECT_EQ(detectShadowedChat(throughJpeg(im)).scale, 0) << what << ", JPEG";
    }
}

TEST(DetectShadowedChat, TinyShotsAreNoGameChat) {
  for (int size : {1, 6, 7, 12}) {
    Image im;
    im.width = size;
    im.height = size;
    im.channels = 3;
    im.pixels.assign(static_cast<std::size_t>(size) * size * 3, 255);
    EXPECT_EQ(detectShadowedChat(im).scale, 0) << size;
  }
}

TEST(FindShadowedChat, LosslessShotsGiveExactlyTheChatLetters) {
  // Not the HUD's item counts and level (shadowed too), the crosshair or the input bar.
  for (const auto& c : kGameCases) {
    const shots::GameShot shot = gameShot(c, 11);
    const ChatStyle style = detectShadowedChat(shot.image);
    ASSERT_EQ(style.scale, c.scale) << describe(c);
    const Mismatch m = compare(findShadowedChat(shot.image, style), shot);
    EXPECT_GT(m.letters, 2000) << describe(c);
    EXPECT_EQ(m.missed, 0) << describe(c);
    EXPECT_EQ(m.extra, 0) << describe(c);
  }
}

TEST(FindShadowedChat, JpegShotsGiveNearlyTheChatLetters) {
  for (const auto& c : kGameCases) {
    const shots::GameShot shot = gameShot(c, 13);
    const Image jpeg = throughJpeg(shot.image);
    const ChatStyle style = detectShadowedChat(jpeg);
    ASSERT_EQ(style.scale, c.scale) << describe(c);
    const Mismatch m = compare(findShadowedChat(jpeg, style), shot);
    EXPECT_LT(m.missed * 100, m.letters * 5) << describe(c);
    EXPECT_LT(m.extra * 100, m.letters * 5) << describe(c);
  }
}

TEST(PrepareForOcr, GameChatIsHandedOnBlackOnWhiteAtTwoPixelsPerFontPixel) {
  const GameCase c{2, 3, 0.5, 1, ""};
  const shots::GameShot shot = gameShot(c, 17);
  const Image out = prepareForOcr(shot.image);
  // The letters' box, with a margin of 16 white pixels around it.
  int u0 = shot.inkWidth, v0 = shot.inkHeight, u1 = -1, v1 = -1;
  for (int v = 0; v < shot.inkHeight; ++v)
    for (int u = 0; u < shot.inkWidth; ++u)
      if (shot.ink[static_cast<std::size_t>(v) * shot.inkWidth + u])
        u0 = std::min(u0, u), v0 = std::min(v0, v), u1 = std::max(u1, u), v1 = std::max(v1, v);
  ASSERT_EQ(out.channels, 3);
  ASSERT_EQ(out.width, (u1 - u0 + 1) * 2 + 32);
  ASSERT_EQ(out.height, (v1 - v0 + 1) * 2 + 32);
  int wrong = 0;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const int u = u0 + (x - 16) / 2, v = v0 + (y - 16) / 2;
      const bool inside = x >= 16 && y >= 16 && u <= u1 && v <= v1;
      const bool letter = inside && shot.ink[static_cast<std::size_t>(v) * shot.inkWidth + u];
      const std::uint8_t* p = out.row(y) + x * 3;
      wrong += !(p[0] == p[1] && p[1] == p[2] && p[0] == (letter ? 0 : 255));
    }
  EXPECT_EQ(wrong, 0);
}

int blackPixels(const Image& im) {
  int n = 0;
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x) n += im.row(y)[x * im.channels] == 0;
  return n;
}

TEST(PrepareForOcr, GameHudWithoutChatIsNoChat) {
  // The item counts and the level are shadowed like chat, but stand in no stack at the left:
  // the screenshot goes the outlined way, as one with this program's chat over the HUD must.
  for (int scale = 2; scale <= 4; ++scale) {
    shots::GameShotOptions o;
    o.scale = scale;
    const shots::GameShot shot =
        shots::drawGameShot(scene(static_cast<std::size_t>(scale)), {}, o, gameFace());
    for (bool jpeg : {false, true}) {
      const Image im = jpeg ? throughJpeg(shot.image) : shot.image;
      const std::string what = std::to_string(scale) + (jpeg ? ", JPEG" : "");
      const ChatStyle style = detectShadowedChat(im);
      if (style.scale > 0) {
        EXPECT_EQ(prepareShadowedChat(im, style).width, 0) << what;
      }
      EXPECT_EQ(prepareForOcr(im).pixels, prepareOutlinedChat(im).pixels) << what;
    }
  }
}

TEST(PrepareForOcr, OutlinedChatOverAGameHudIsReadAsOutlined) {
  // A player's screenshot with its HUD, and this program's chat drawn over it.
  const Face face((sourceDir() / "data/minecraft.ttf").string(), 24);
  shots::GameShotOptions o;
  o.scale = 2;
  Image im = shots::drawGameShot(scene(0), {}, o, gameFace()).image;
  const auto lines = shots::chatLines(5, 4);
  for (std::size_t i = 0; i < lines.size(); ++i)
    shots::drawOutlinedText(im, face, 20, 500 + static_cast<int>(i) * 40, lines[i], shots::chatColour('f'));
  const Image outlined = prepareOutlinedChat(im);
  EXPECT_GT(blackPixels(outlined), 1000);
  const Image out = prepareForOcr(im);
  EXPECT_EQ(out.width, outlined.width);
  EXPECT_EQ(out.height, outlined.height);
  EXPECT_EQ(out.pixels, outlined.pixels);
}

TEST(PrepareForOcr, GameChatCutByTheEdgesGivesAWellFormedImage) {
  const shots::GameShot shot = gameShot({4, 2, 0.5, 0, ""}, 19);
  const ChatStyle style = detectShadowedChat(shot.image);
  ASSERT_EQ(style.scale, 2);
  // Corners of the chat cropped to a few font pixels and more; the detected style is kept.
  for (int size : {1, 2, 3, 5, 9, 40, 300}) {
    Image crop;
    crop.width = size;
    crop.height = size;
    crop.channels = 3;
    for (int y = 0; y < size; ++y) {
      const std::uint8_t* row = shot.image.row(shot.image.height - 90 - size + y);
      crop.pixels.insert(crop.pixels.end(), row, row + size * 3);
    }
    for (ChatStyle s : {style, detectShadowedChat(crop)}) {
      const Image out = s.scale ? prepareShadowedChat(crop, s) : prepareForOcr(crop);
      EXPECT_EQ(out.pixels.size(), static_cast<std::size_t>(out.width) * out.height * out.channels) << size;
    }
  }
}

TEST(GameShots, LinesAreNeitherHeldOutNorTrainingLines) {
  std::set<std::string> taken;
  for (const char* file : {"bench/ocr_lines.txt", "tools/ocr/training.txt"}) {
    std::ifstream in(sourceDir() / file);
    for (std::string l; std::getline(in, l);) taken.insert(l);
  }
  ASSERT_GT(taken.size(), 100u);
  for (std::uint32_t seed = 0; seed < 3000; ++seed)
    for (const auto& line : shots::chatLines(seed, 5)) EXPECT_EQ(taken.count(line), 0u) << line;
}

}  // namespace
}  // namespace qs::recognition
