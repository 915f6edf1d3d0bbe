// Character accuracy and time of screenshot recognition on two kinds of shot; prints tables and
// asserts nothing.
// - The program's own: chat that our renderer draws from held-out lines (bench/ocr_lines.txt,
//   never the training text) onto game-like scenes, saved as PNG and as JPEG; one row per scene
//   kind and format.
// - The game's own (recognition/game_shots.h): shadowed chat from the generator's own lines on
//   its scenes with the HUD, at GUI scales 2-4 and chat box opacities 0, 0.3 and 0.5, as PNG and
//   JPEG q90; one row per format, scale and opacity over a colour mix like the chat's (white most
//   common, no black), then the dark colours §1, §4 and §8 apart.
// Last, the time per shot (the whole engine call, its preparation apart), one shot at a time.
//
//   ocr_accuracy [repository root]     (default: the current directory)
//   QS_BENCH_JOBS=n recognises n shots at once for the accuracy tables (default 4, at most 6);
//   QS_BENCH_SHOTS=n makes n game-style shots per table cell (default 32);
//   QS_BENCH_PART=own or game runs one part; QS_BENCH_GOAL_ONLY=1 only the goal rows of the
//   program's own shots; QS_BENCH_FONTSIZE=n draws those at another size; QS_BENCH_VERBOSE=1
//   prints each result; QS_BENCH_KEEP=folder keeps each shot and its prepared copy there.
//
// Accuracy is 1 - edit distance / expected length, over code points, of the repaired result
// (the text the editor receives) against the messages drawn. "Folded" first maps characters
// that our regular face draws identically (Latin a / Cyrillic а, ...) and O/0 to one.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "imageio/image.h"
#include "recognition/chat_lines.h"
#include "recognition/game_shots.h"
#include "recognition/ocr_engine.h"
#include "recognition/prepare.h"
#include "render/image_creation.h"
#include "settings/config.h"
#include "settings/storage.h"

namespace fs = std::filesystem;
using qs::Image;
namespace shots = qs::shots;

namespace {

using qs::bench::writeJpeg;
using qs::shots::editDistance;

constexpr const char* kEngine = "/usr/bin/tesseract";
constexpr const char* kLanguage = "Minecraft10000";
constexpr const char* kEngineArgs = "--tessdata-dir data";

std::u32string decode(const std::string& s) { return shots::decodeUtf8(s); }
std::string encode(char32_t cp) { return shots::encodeUtf8(std::u32string(1, cp)); }

// The palette colours but black, which the outlined recognition cannot read (its fill is the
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
    for (char32_t cp : decode(line)) {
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
  std::size_t chars = 0, rawErrors = 0, foldedErrors = 0, shots = 0, detected = 0;
  std::vector<double> seconds;

  void add(const Tally& o) {
    chars += o.chars, rawErrors += o.rawErrors, foldedErrors += o.foldedErrors, shots += o.shots;
    detected += o.detected;
    seconds.insert(seconds.end(), o.seconds.begin(), o.seconds.end());
  }
  double raw() const { return 100.0 * (1.0 - double(rawErrors) / chars); }
  double fold() const { return 100.0 * (1.0 - double(foldedErrors) / chars); }
  double medianSeconds() const { return seconds.empty() ? 0 : qs::bench::median(seconds); }
  double worstSeconds() const {
    return seconds.empty() ? 0 : *std::max_element(seconds.begin(), seconds.end());
  }
};

// One screenshot to recognise: made on a worker, saved, read back by the engine call.
struct Job {
  std::string row;   // the table row it counts in
  std::string name;  // for QS_BENCH_KEEP and messages
  bool jpeg = false;
  int quality = 90;
  int scale = 0;  // game-style: the GUI scale the detector should find
  std::function<Image(std::string& expected)> make;
};

using Folding = std::map<char32_t, char32_t>;

Tally runJob(const Job& job, const fs::path& work, int index, const Folding& f) {
  std::string expected;
  const Image im = job.make(expected);
  const std::string path = (work / ("shot-" + std::to_string(index) + (job.jpeg ? ".jpg" : ".png"))).string();
  if (job.jpeg) {
    writeJpeg(path, im, job.quality);
  } else {
    qs::writePng(path, im);
  }
  Tally t;
  if (job.scale > 0) t.detected = qs::recognition::detectShadowedChat(qs::readImage(path)).scale == job.scale;
  if (const char* keep = std::getenv("QS_BENCH_KEEP")) {
    const std::string base = std::string(keep) + "/" + job.name + (job.jpeg ? ".jpg" : ".png");
    fs::copy_file(path, base, fs::copy_options::overwrite_existing);
    qs::writePng(base + ".prepared.png", qs::recognition::prepareForOcr(qs::readImage(path)));
  }
  std::string got;
  const auto start = std::chrono::steady_clock::now();
  try {
    got = qs::recognition::chatFromRecognised(
        qs::recognition::recognizeScreenshot(kEngine, path, kLanguage, kEngineArgs));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", job.name.c_str(), e.what());
  }
  t.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  fs::remove(path);
  const auto e32 = decode(expected), g32 = decode(got);
  t.chars = e32.size();
  t.rawErrors = editDistance(e32, g32);
  t.foldedErrors = editDistance(folded(e32, f), folded(g32, f));
  t.shots = 1;
  if (std::getenv("QS_BENCH_VERBOSE")) std::printf("--- %s got:%s\n", job.name.c_str(), got.c_str());
  return t;
}

// Runs the jobs on `workers` threads; the tallies by row, in the rows' first-seen order.
std::vector<std::pair<std::string, Tally>> runAll(const std::vector<Job>& jobs, const fs::path& work,
                                                  int workers, const Folding& f) {
  std::vector<Tally> results(jobs.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w)
    threads.emplace_back([&] {
      for (std::size_t i; (i = next++) < jobs.size();)
        results[i] = runJob(jobs[i], work, static_cast<int>(i), f);
    });
  for (auto& t : threads) t.join();
  std::vector<std::pair<std::string, Tally>> rows;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first == jobs[i].row; });
    if (it == rows.end()) {
      rows.emplace_back(jobs[i].row, Tally{});
      it = rows.end() - 1;
    }
    it->second.add(results[i]);
  }
  return rows;
}

// The program's own shots: our renderer's outlined chat from the held-out lines.
std::vector<Job> ownJobs(const std::vector<std::string>& lines, const qs::ImageCreation::Settings& settings) {
  constexpr int kLinesPerShot = 10;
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
  std::vector<Job> jobs;
  for (std::size_t sc = 0; sc < 5; ++sc) {
    const shots::Scene& scene = shots::scenes()[sc];
    for (const auto& v : variants) {
      if (std::getenv("QS_BENCH_GOAL_ONLY") && (!v.feature.empty() || v.quality != 90)) continue;
      std::mt19937 rng(1234);
      for (std::size_t first = 0; first < lines.size(); first += kLinesPerShot) {
        std::vector<std::string> shotLines(lines.begin() + first,
                                           lines.begin() + std::min(lines.size(), first + kLinesPerShot));
        Job job;
        job.row = scene.name + "|" + v.name;
        job.name = "own-" + scene.name + "-" + v.name + "-" + std::to_string(first);
        job.jpeg = v.jpeg;
        job.quality = v.quality;
        auto tags = tagsFor(shotLines, rng, v.feature);
        job.make = [&scene, &settings, seed = static_cast<std::uint32_t>(first + 17), tags,
                    shotLines](std::string& expected) {
          Image im = shots::makeScene(scene, seed);
          std::string advances;
          qs::IC->drawText(im, tags, settings, advances);
          for (const auto& l : shotLines) expected += "\n" + l + " ";
          return im;
        };
        jobs.push_back(std::move(job));
      }
    }
  }
  return jobs;
}

// The game's own shots. Chat colours: names in any palette colour but black and the dark three,
// text white half the time; `dark` draws whole messages in that one colour instead.
constexpr const char kMixCodes[] = "235679abcdef";
constexpr std::size_t kMixCount = sizeof kMixCodes - 1;

struct GameCell {
  bool jpeg;
  int scale;
  double opacity;
};

Job gameJob(const std::string& row, const GameCell& cell, int shot, char dark, const qs::Face& face,
            const std::vector<Image>& scenes) {
  constexpr int kMessagesPerShot = 5;
  Job job;
  job.row = row;
  job.jpeg = cell.jpeg;
  job.scale = cell.scale;
  const std::size_t sceneIndex = static_cast<std::size_t>(shot) % scenes.size();
  char opacity[16];
  std::snprintf(opacity, sizeof opacity, "%.1f", cell.opacity);
  job.name = std::string("game-") + (dark ? std::string(1, dark) + "-" : "") + std::to_string(cell.scale) +
             "-" + opacity + "-" + shots::scenes()[sceneIndex].name + "-" + std::to_string(shot);
  const std::uint32_t seed =
      static_cast<std::uint32_t>(shot * 7919 + cell.scale * 31 + static_cast<int>(cell.opacity * 10) +
                                 (cell.jpeg ? 5 : 0) + dark * 104729);
  job.make = [&face, &scenes, sceneIndex, cell, seed, dark](std::string& expected) {
    std::mt19937 rng(seed);
    std::vector<shots::Message> messages;
    for (const auto& line : shots::chatLines(seed, kMessagesPerShot)) {
      const char name = dark ? dark : kMixCodes[rng() % kMixCount];
      const char text = dark ? dark : rng() % 2 ? 'f' : kMixCodes[rng() % kMixCount];
      messages.push_back(shots::chatMessage(line, shots::chatColour(name), shots::chatColour(text)));
    }
    shots::GameShotOptions o;
    o.scale = cell.scale;
    o.opacity = cell.opacity;
    o.phaseX = static_cast<int>(rng() % cell.scale);
    o.phaseY = static_cast<int>(rng() % cell.scale);
    if (rng() % 3 == 0) o.input = "/msg " + std::string(seed % 2 ? "Ждан" : "Orrin") + " ok";
    shots::GameShot s = shots::drawGameShot(scenes[sceneIndex], messages, o, face);
    expected = s.expected;
    return std::move(s.image);
  };
  return job;
}

void printOwn(const std::vector<std::pair<std::string, Tally>>& rows) {
  std::printf("The program's own shots (outlined chat from the held-out lines)\n");
  std::printf("%-10s %-9s %6s %8s %8s %8s %8s\n", "scene", "format", "chars", "raw %", "folded %", "s/shot",
              "worst s");
  Tally all;
  for (const auto& [key, t] : rows) {
    const auto bar = key.find('|');
    double mean = 0;
    for (double s : t.seconds) mean += s;
    std::printf("%-10s %-9s %6zu %8.1f %8.1f %8.2f %8.2f\n", key.substr(0, bar).c_str(),
                key.substr(bar + 1).c_str(), t.chars, t.raw(), t.fold(), mean / t.shots, t.worstSeconds());
    all.add(t);
  }
  double mean = 0;
  for (double s : all.seconds) mean += s;
  std::printf("%-20s %6zu %8.1f %8.1f %8.2f %8.2f\n\n", "all", all.chars, all.raw(), all.fold(),
              mean / all.shots, all.worstSeconds());
}

void printGame(const std::vector<std::pair<std::string, Tally>>& rows) {
  std::printf("The game's own shots (shadowed chat, HUD, crosshair; the generator's lines)\n");
  std::printf("%-9s %5s %7s %6s %8s %8s %9s %8s\n", "format", "scale", "opacity", "chars", "raw %",
              "folded %", "detected", "median s");
  std::map<std::string, Tally> byFormat;
  for (const auto& [key, t] : rows) {
    if (key.rfind("mix|", 0) != 0) continue;
    char format[16];
    int scale = 0;
    double opacity = 0;
    std::sscanf(key.c_str(), "mix|%15[^|]|%d|%lf", format, &scale, &opacity);
    std::printf("%-9s %5d %7.1f %6zu %8.1f %8.1f %5zu/%-3zu %8.2f\n", format, scale, opacity, t.chars,
                t.raw(), t.fold(), t.detected, t.shots, t.medianSeconds());
    byFormat[format].add(t);
  }
  for (const auto& [format, t] : byFormat)
    std::printf("%-9s %13s %6zu %8.1f %8.1f %5zu/%-3zu %8.2f\n", format.c_str(), "all", t.chars, t.raw(),
                t.fold(), t.detected, t.shots, t.medianSeconds());
  std::printf("\nDark colours, every message in one colour (scales 2-4, opacities 0, 0.3, 0.5)\n");
  std::printf("%-6s %-9s %6s %8s %8s %9s\n", "colour", "format", "chars", "raw %", "folded %", "detected");
  for (const auto& [key, t] : rows) {
    if (key.rfind("dark|", 0) != 0) continue;
    char code = 0, format[16];
    std::sscanf(key.c_str(), "dark|%c|%15s", &code, format);
    std::printf("§%-5c %-9s %6zu %8.1f %8.1f %5zu/%-3zu\n", code, format, t.chars, t.raw(), t.fold(),
                t.detected, t.shots);
  }
  std::printf("\n");
}

// The time of single recognitions, nothing else running: the whole engine call (decoding,
// preparation, the engine) and, apart, the decoding and the preparation of the same shot.
void printTimes(const std::string& what, const std::vector<Job>& jobs, const fs::path& work) {
  std::vector<double> total, decodeMs, prepareMs;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    std::string expected;
    const Image im = jobs[i].make(expected);
    const std::string path = (work / ("time" + std::string(jobs[i].jpeg ? ".jpg" : ".png"))).string();
    if (jobs[i].jpeg) {
      writeJpeg(path, im, jobs[i].quality);
    } else {
      qs::writePng(path, im);
    }
    auto t0 = std::chrono::steady_clock::now();
    const Image decoded = qs::readImage(path);
    auto t1 = std::chrono::steady_clock::now();
    const Image prepared = qs::recognition::prepareForOcr(decoded);
    auto t2 = std::chrono::steady_clock::now();
    decodeMs.push_back(qs::bench::ms(t1 - t0));
    prepareMs.push_back(qs::bench::ms(t2 - t1));
    auto t3 = std::chrono::steady_clock::now();
    try {
      qs::recognition::recognizeScreenshot(kEngine, path, kLanguage, kEngineArgs);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", jobs[i].name.c_str(), e.what());
    }
    total.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t3).count());
  }
  std::printf("%-22s %5zu %10.2f %10.2f %10.1f %10.1f %10.1f\n", what.c_str(), jobs.size(),
              qs::bench::median(total), *std::max_element(total.begin(), total.end()),
              qs::bench::median(decodeMs), qs::bench::median(prepareMs),
              *std::max_element(prepareMs.begin(), prepareMs.end()));
}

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
  const std::string part = std::getenv("QS_BENCH_PART") ? std::getenv("QS_BENCH_PART") : "";
  const int workers =
      std::clamp(std::getenv("QS_BENCH_JOBS") ? std::atoi(std::getenv("QS_BENCH_JOBS")) : 4, 1, 6);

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
  {
    qs::bench::Quiet quiet;
    qs::storage_file = std::make_unique<qs::Storage>();
    qs::config = std::make_unique<qs::Config>();
    qs::IC = std::make_unique<qs::ImageCreation>();
  }
  const auto settings = qs::IC->settings();
  const qs::Face gameFace((work / "data/minecraft.ttf").string(), shots::kFontPixelSize);

  std::u32string alphabet;
  for (const auto& l : lines)
    for (char32_t c : decode(l))
      if (alphabet.find(c) == std::u32string::npos) alphabet.push_back(c);
  for (const auto& l : shots::chatLines(1, 400))
    for (char32_t c : decode(l))
      if (alphabet.find(c) == std::u32string::npos) alphabet.push_back(c);
  for (char32_t c : std::u32string(U"ABCEHKMOPTXaceopxyАВСЕНКМОРТХасеорху0O3З"))
    if (alphabet.find(c) == std::u32string::npos) alphabet.push_back(c);
  const Folding f = lookAlikes(*settings->font, alphabet);
  std::string folds;
  for (auto [from, to] : f) folds += encode(from) + "=" + encode(to) + " ";
  std::printf("folded together: %s\n", folds.c_str());
  std::printf("%d shots recognised at once; the engine limited to one thread each meanwhile\n\n", workers);

  std::vector<Image> gameScenes;
  for (std::size_t sc = 0; sc < shots::scenes().size(); ++sc)
    gameScenes.push_back(shots::makeScene(shots::scenes()[sc], static_cast<std::uint32_t>(101 + sc)));

  std::vector<Job> own, game;
  if (part != "game") own = ownJobs(lines, *settings);
  if (part != "own") {
    const int kShotsPerCell =
        std::getenv("QS_BENCH_SHOTS") ? std::max(1, std::atoi(std::getenv("QS_BENCH_SHOTS"))) : 32;
    constexpr int kShotsPerDarkCell = 2;
    for (bool jpeg : {false, true})
      for (int scale = 2; scale <= 4; ++scale)
        for (double opacity : {0.0, 0.3, 0.5}) {
          char row[64];
          std::snprintf(row, sizeof row, "mix|%s|%d|%.1f", jpeg ? "JPEG q90" : "PNG", scale, opacity);
          for (int shot = 0; shot < kShotsPerCell; ++shot)
            game.push_back(gameJob(row, {jpeg, scale, opacity}, shot, 0, gameFace, gameScenes));
        }
    for (char dark : {'1', '4', '8'})
      for (bool jpeg : {false, true})
        for (int scale = 2; scale <= 4; ++scale)
          for (double opacity : {0.0, 0.3, 0.5})
            for (int shot = 0; shot < kShotsPerDarkCell; ++shot) {
              const std::string row = std::string("dark|") + dark + "|" + (jpeg ? "JPEG" : "PNG");
              game.push_back(
                  gameJob(row, {jpeg, scale, opacity}, shot * 3 + scale, dark, gameFace, gameScenes));
            }
  }

  // The engine's own threads would only fight over the cores with the other workers.
  setenv("OMP_THREAD_LIMIT", "1", 1);
  if (!own.empty()) printOwn(runAll(own, work, workers, f));
  if (!game.empty()) printGame(runAll(game, work, workers, f));
  unsetenv("OMP_THREAD_LIMIT");

  std::printf("Time per shot, one at a time\n");
  std::printf("%-22s %5s %10s %10s %10s %10s %10s\n", "shots", "n", "median s", "worst s", "decode ms",
              "prepare ms", "worst ms");
  auto sample = [](const std::vector<Job>& jobs, std::size_t step) {
    std::vector<Job> out;
    for (std::size_t i = 0; i < jobs.size(); i += step) out.push_back(jobs[i]);
    return out;
  };
  if (!own.empty()) printTimes("own, all formats", sample(own, 4), work);
  if (!game.empty()) printTimes("game, all cells", sample(game, 23), work);

  std::error_code ec;
  fs::current_path(root, ec);
  fs::remove_all(work, ec);
  return 0;
}
