// Character accuracy and time of screenshot recognition on chat that our own renderer draws
// from held-out lines (bench/ocr_lines.txt, never the training text) onto game-like scenes,
// saved as PNG and as JPEG. Prints one row per scene kind and format; asserts nothing.
//
//   ocr_accuracy [repository root]     (default: the current directory)
//   QS_BENCH_GOAL_ONLY=1 runs only the goal rows; QS_BENCH_FONTSIZE=n draws at another size;
//   QS_BENCH_VERBOSE=1 prints each result; QS_BENCH_KEEP=folder keeps each shot and its prepared copy there.
//
// Accuracy is 1 - edit distance / expected length, over code points, of the repaired result
// (the text the editor receives) against the messages drawn. "Folded" first maps characters
// that our regular face draws identically (Latin a / Cyrillic а, ...) and O/0 to one.
#include <unistd.h>

#include <cstddef>
#include <cstdio>
// libjpeg needs size_t and FILE declared first.
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "chat_shots.h"
#include "imageio/image.h"
#include "recognition/chat_lines.h"
#include "recognition/ocr_engine.h"
#include "recognition/prepare.h"
#include "render/image_creation.h"
#include "settings/config.h"
#include "settings/storage.h"

namespace fs = std::filesystem;
using qs::Image;

namespace {

using qs::bench::writeJpeg;
using qs::testing::codePoints;
using qs::testing::editDistance;
using qs::testing::gameScenes;
using qs::testing::makeScene;

std::string encode(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
  return out;
}

// The palette colours but black, which this recognition cannot read (its fill is the
// outline's colour).
const std::vector<std::string> kColours = {"be0000", "fe3f3f", "d9a334", "fefe3f", "00be00",
                                           "3ffe3f", "3ffefe", "00bebe", "0000be", "3f3ffe",
                                           "fe3ffe", "be00be", "ffffff", "bebebe", "3f3f3f"};

qs::TagTable tagsFor(const std::vector<std::string>& lines, std::mt19937& rng, const std::string& feature) {
  qs::TagTable table;
  for (const auto& line : lines) {
    const std::string nameColour = kColours[rng() % kColours.size()];
    const std::string textColour = rng() % 2 ? "ffffff" : kColours[rng() % kColours.size()];
    qs::TagRow row;
    bool inName = true;
    for (char32_t cp : codePoints(line)) {
      row.push_back({encode(cp), inName ? nameColour : textColour, feature});
      if (cp == U':') inName = false;
    }
    table.push_back(row);
  }
  return table;
}

// Characters that the regular face draws with the very same pixels count as one when folded.
std::map<char32_t, char32_t> lookAlikes(const qs::Face& face, const std::u32string& alphabet) {
  std::map<char32_t, char32_t> fold;
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    const auto& a = face.glyph(alphabet[i]);
    for (std::size_t j = 0; j < i; ++j) {
      const auto& b = face.glyph(alphabet[j]);
      if (a.fill.width == b.fill.width && a.fill.rows == b.fill.rows && a.fill.top == b.fill.top &&
          a.fill.coverage == b.fill.coverage && a.advance == b.advance) {
        fold[alphabet[i]] = fold.count(alphabet[j]) ? fold[alphabet[j]] : alphabet[j];
        break;
      }
    }
  }
  fold[U'0'] = U'O';
  fold[U'О'] = fold.count(U'О') ? fold[U'О'] : U'O';
  return fold;
}

std::u32string folded(std::u32string s, const std::map<char32_t, char32_t>& fold) {
  for (auto& c : s)
    if (auto it = fold.find(c); it != fold.end()) c = it->second;
  return s;
}

struct Tally {
  std::size_t chars = 0, rawErrors = 0, foldedErrors = 0, shots = 0;
  double seconds = 0, worst = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = fs::absolute(argc > 1 ? argv[1] : ".");
  std::vector<std::string> lines;
  {
    std::ifstream in(root / "bench/ocr_lines.txt");
    for (std::string l; std::getline(in, l);)
      if (!l.empty()) lines.push_back(l);
  }
  if (lines.empty()) {
    std::fprintf(stderr, "no held-out lines in %s\n", (root / "bench/ocr_lines.txt").c_str());
    return 1;
  }
  // Work in a scratch copy of data/ so that the settings files of the repository stay as they are.
  char tmpl[] = "/tmp/qs-ocr-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path work = tmpl;
  fs::create_directory(work / "data");
  for (const auto& e : fs::directory_iterator(root / "data")) {
    const auto name = e.path().filename().string();
    if (name != "config.txt" && name != "storage.txt")
      fs::copy(e.path(), work / "data" / name, fs::copy_options::recursive);
  }
  fs::current_path(work);
  if (const char* size = std::getenv("QS_BENCH_FONTSIZE")) {  // another font size setting
    std::string text = qs::kDefaultConfigText;
    const auto at = text.find("fontsize=") + 9;
    text.replace(at, text.find('\r', at) - at, size);
    std::ofstream(work / "data/config.txt", std::ios::binary) << text;
  }
  qs::storage_file = std::make_unique<qs::Storage>();
  qs::config = std::make_unique<qs::Config>();
  qs::IC = std::make_unique<qs::ImageCreation>();
  const auto settings = qs::IC->settings();

  std::u32string alphabet;
  for (const auto& l : lines)
    for (char32_t c : codePoints(l))
      if (alphabet.find(c) == std::u32string::npos) alphabet.push_back(c);
  for (char32_t c : std::u32string(U"ABCEHKMOPTXaceopxyАВСЕНКМОРТХасеорху0O3З"))
    if (alphabet.find(c) == std::u32string::npos) alphabet.push_back(c);
  const auto fold = lookAlikes(*settings->font, alphabet);
  std::string folds;
  for (auto [from, to] : fold) folds += encode(from) + "=" + encode(to) + " ";
  std::printf("folded together: %s\n\n", folds.c_str());

  const char* engine = "/usr/bin/tesseract";
  const int kLinesPerShot = 10;
  struct Variant {
    const char* name;
    std::string feature;
    bool jpeg;
    int quality;
  };
  // The goal rows first (regular text); bold, italic and a stronger JPEG are shown for reference.
  const Variant variants[] = {{"PNG", "", false, 90},
                              {"JPEG q90", "", true, 90},
                              {"JPEG q75", "", true, 75},
                              {"PNG bold", "bold", false, 90},
                              {"PNG ital", "italic", false, 90}};
  std::printf("%-10s %-9s %6s %8s %8s %8s %8s\n", "scene", "format", "chars", "raw %", "folded %", "s/shot",
              "worst s");
  Tally all;
  for (const auto& [sceneName, fn] : gameScenes()) {
    for (const auto& v : variants) {
      // QS_BENCH_GOAL_ONLY=1: only the goal rows (regular text, PNG and JPEG q90).
      if (std::getenv("QS_BENCH_GOAL_ONLY") && (!v.feature.empty() || v.quality != 90)) continue;
      Tally t;
      std::mt19937 rng(1234);
      for (std::size_t first = 0; first < lines.size(); first += kLinesPerShot) {
        std::vector<std::string> shotLines(lines.begin() + first,
                                           lines.begin() + std::min(lines.size(), first + kLinesPerShot));
        Image im = makeScene(fn, static_cast<std::uint32_t>(first + 17));
        std::string advances;
        qs::IC->drawText(im, tagsFor(shotLines, rng, v.feature), *settings, advances);
        const std::string path = (work / (v.jpeg ? "shot.jpg" : "shot.png")).string();
        if (v.jpeg) {
          writeJpeg(path, im, v.quality);
        } else {
          qs::writePng(path, im);
        }
        if (const char* keep = std::getenv("QS_BENCH_KEEP")) {  // a folder to keep the shots in
          const std::string base =
              std::string(keep) + "/" + sceneName + "-" + std::to_string(first) + (v.jpeg ? ".jpg" : ".png");
          fs::copy_file(path, base, fs::copy_options::overwrite_existing);
          qs::writePng(base + ".prepared.png", qs::recognition::prepareForOcr(qs::readImage(path)));
        }
        std::string expected;
        for (const auto& l : shotLines) expected += "\n" + l + " ";
        std::string got;
        const auto start = std::chrono::steady_clock::now();
        try {
          got = qs::recognition::chatFromRecognised(
              qs::recognition::recognizeScreenshot(engine, path, "Minecraft10000", "--tessdata-dir data"));
        } catch (const std::exception& e) {
          std::fprintf(stderr, "%s: %s\n", sceneName.c_str(), e.what());
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto e32 = codePoints(expected), g32 = codePoints(got);
        t.chars += e32.size();
        t.rawErrors += editDistance(e32, g32);
        t.foldedErrors += editDistance(folded(e32, fold), folded(g32, fold));
        t.seconds += s;
        t.worst = std::max(t.worst, s);
        ++t.shots;
        if (std::getenv("QS_BENCH_VERBOSE")) std::printf("--- got:%s\n", got.c_str());
      }
      std::printf("%-10s %-9s %6zu %8.1f %8.1f %8.2f %8.2f\n", sceneName.c_str(), v.name, t.chars,
                  100.0 * (1.0 - double(t.rawErrors) / t.chars),
                  100.0 * (1.0 - double(t.foldedErrors) / t.chars), t.seconds / t.shots, t.worst);
      all.chars += t.chars;
      all.rawErrors += t.rawErrors;
      all.foldedErrors += t.foldedErrors;
      all.seconds += t.seconds;
      all.shots += t.shots;
      all.worst = std::max(all.worst, t.worst);
    }
  }
  std::printf("%-20s %6zu %8.1f %8.1f %8.2f %8.2f\n", "all", all.chars,
              100.0 * (1.0 - double(all.rawErrors) / all.chars),
              100.0 * (1.0 - double(all.foldedErrors) / all.chars), all.seconds / all.shots, all.worst);
  std::error_code ec;
  fs::current_path(root, ec);
  fs::remove_all(work, ec);
  return 0;
}
