// The renderer: draws the editor's formatted chat text onto a screenshot in the game's font
// faces with a black outline, adds the faded watermark, saves the PNG and records the
// last-used values. One process-wide instance, IC.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "imageio/image.h"
#include "render/completion_event.h"
#include "render/draw.h"
#include "render/face.h"
#include "render/layout.h"
#include "render/tag_table.h"

namespace qs {

class ImageCreation {
 public:
  // The values a settings push replaces, as one immutable snapshot: a render reads one
  // snapshot throughout, so it sees every field either old or new, never mixed.
  struct Settings {
    int x = 0;
    int y = 0;
    int xmax = 0;
    int maxlen = 0;
    int fontsize = 0;
    std::shared_ptr<const Face> font;
    std::shared_ptr<const Face> fontbold;
    std::shared_ptr<const Face> fontitalic;
    std::map<std::string, std::shared_ptr<const Face>> fonts;
    int linespacing = 0;
    int yshift = 0;
    int xcorrection = 0;
  };

  // Reads the settings from config, loads the three faces (or the fallback), measures the
  // glyph height and opens and fades data/fhlogo.png; prints its "execution time: " line.
  // Throws when the watermark cannot be used or no face loads.
  ImageCreation();

  // One image request (runs on its render worker): lays out and draws tags onto the screenshot
  // at inputPath, saves outputPath + name + ".png", sets ev and records the last-used values.
  // ev is set in every outcome; a failure hands its status text over with ev, which posts it
  // once the waiter has reported.
  void make(const TagTable& tags, std::string inputPath, std::string outputPath, std::string name,
            bool instantShow, CompletionEvent& ev);

  // Six hexadecimal digits to a colour triple; memoised. Throws std::invalid_argument for a
  // pair that is empty or not hexadecimal.
  Rgb hextodec(const std::string& color);
  DecorationRun compare(const std::string& textattribute, int letlen, int basex, int basey, Rgb color) const;
  DecorationRun makeunderline(int letlen, int basex, int basey, Rgb color) const;
  DecorationRun makeoverstrike(int letlen, int basex, int basey, Rgb color) const;
  // Raises height to the tallest box height of the letters A to Z in the regular face.
  void calibrate();
  // The settings push: re-reads the six settings, reloads the faces and measures the glyph
  // height anew from the new regular face. On a face failure the numbers take their new values,
  // the faces and the glyph height stay, and the failure passes to the caller.
  void updateValues();

  // The current snapshot of the pushed fields.
  std::shared_ptr<const Settings> settings() const;

  // Steps of make, public for the benchmark and the tests. drawText lays out and draws tags
  // with one snapshot (characters, then decoration points) and appends the advances it
  // measured, each followed by a space, to advances; pasteWatermark pastes the scaled copy.
  void drawText(Image& img, const TagTable& tags, const Settings& s, std::string& advances);
  void pasteWatermark(Image& img);

  // The editor's status line (posted to the UI thread by whoever wires it).
  void setStatusLine(std::function<void(const std::string&)> post);
  // Runs on the render worker once an image is saved, just before its event is set, with its
  // path; a test holds a request there while another overlaps it. Default: nothing.
  void setBeforeDone(std::function<void(const std::string& path)> hold);
  // Shows a finished image; not waited for. Default: nothing.
  void setViewer(std::function<void(const std::string& path)> show);

  // Glyph height of the current regular face; read and written on the user-interface thread
  // only (renders take the line advance from their snapshot).
  int height = 0;
  Image wm;        // the faded watermark, four channels, fixed at construction

 private:
  struct Faces {
    std::shared_ptr<const Face> regular, bold, italic;
    int size = 0;
  };
  static Faces loadFaces(int fontsize);
  static int tallestCapital(const Face& face);
  static void buildFaceMap(Settings& s, const Faces& faces);
  void publish(std::shared_ptr<const Settings> s);
  // Calls a copy of hook (set from any thread) when one is set.
  void callHook(const std::function<void(const std::string&)>& hook, const std::string& arg) const;
  void post(const std::string& text) const;
  // Records, for each useLatest… setting that is on, the request's value; then rewrites the
  // last-used values file once. Throws StorageError when the file cannot be written.
  static void recordLastUsed(const std::string& imageInput, const std::string& outputPath,
                             const std::string& outputName);
  std::shared_ptr<const Image> scaledWatermark(int width, int height, const ImageRect& part);

  mutable std::mutex settingsMutex_;
  std::shared_ptr<const Settings> settings_;
  std::mutex colorMutex_;
  std::map<std::string, Rgb> colorMemo_;
  std::mutex wmMutex_;
  std::map<std::tuple<int, int, int, int, int, int>, std::shared_ptr<const Image>> wmCopies_;
  mutable std::mutex hooksMutex_;
  std::function<void(const std::string&)> statusLine_;
  std::function<void(const std::string&)> beforeDone_;
  std::function<void(const std::string&)> viewer_;
};

// Elapsed seconds as the program shows them: rounded to two decimals, at least one written
// (2.0, 1.5, 0.07).
std::string formatSeconds(double seconds);

// The status text of a request whose screenshot or output directory does not exist.
inline constexpr const char* kNotFoundText = "Изображение или путь не найдены!";
// The status text of a request whose screenshot has more pixels than any screenshot could.
inline constexpr const char* kTooLargeText = "Изображение слишком большое!";
// The status text of a request that failed in any other way.
inline constexpr const char* kFailedText = "Не удалось создать изображение!";

// The process-wide renderer, built third at start-up.
extern std::unique_ptr<ImageCreation> IC;

}  // namespace qs
