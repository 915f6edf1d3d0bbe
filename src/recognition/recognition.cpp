/*
 * Runs the OCR engine on a chosen screenshot in a background thread and replaces the editor's text
 * with the result. askInput stores the path, recognize hands copies of it and of the engine
 * arguments to a worker, and tesseract does the slow part there, posting closures for the UI
 * thread to run. The button's state keeps requests apart: it is disabled before a worker starts
 * and enabled by that worker's last post.
 */
#include "recognition/recognition.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>

#include "editor/text_editing.h"
#include "platform/platform.h"
#include "recognition/ocr_engine.h"
#include "render/image_creation.h"
#include "shell/app.h"
#include "shell/path_wrap.h"
#include "shell/root.h"
#include "tk/dialogs.h"
#include "tk/poster.h"

namespace qs {

namespace {
constexpr const char* kLanguage = "Minecraft10000";

// Undoes the wrapping that wrapPath adds for the label, so that inputfile is again a path that can
// be opened.
std::string withoutLineBreaks(std::string s) {
  std::erase(s, '\n');
  return s;
}
}  // namespace

Recognition::Recognition(const tk::Widget& parent) : tk::Frame(parent), GeneralData() {
  isshown = false;
  tessdata_dir_config = "--tessdata-dir data";
  inputfile.clear();
  program = platform::ocrProgram().value_or("");
  configure("-background", kBackground);

  backCommand_ = tk::Command([this] { back(); });
  backButton = tk::Widget(*this, "ttk::button", "-text", "Назад", "-command", backCommand_);
  backButton.place("-relwidth", 0.3, "-relheight", 0.2, "-relx", 0.5, "-rely", 0.15, "-anchor", "center");

  chooseCommand_ = tk::Command([this] { askInput(); });
  chooseButton =
      tk::Widget(*this, "ttk::button", "-text", "Выбрать скриншот с текстом", "-command", chooseCommand_);
  chooseButton.place("-relwidth", 0.3, "-relheight", 0.2, "-relx", 0.5, "-rely", 0.5, "-anchor", "center");

  inputfileText = tk::Widget(*this, "ttk::label", "-justify", "center", "-text", kInputCaption);
  inputfileText.place("-relx", 0.5, "-rely", 0.63, "-anchor", "center");

  recognizeCommand_ = tk::Command([this] { recognize(); });
  recognitionButton = tk::Widget(*this, "ttk::button", "-text", "Распознать", "-command", recognizeCommand_);
  recognitionButton.place("-relwidth", 0.3, "-relheight", 0.2, "-relx", 0.5, "-rely", 0.85, "-anchor",
                          "center");

  infoLabel = tk::Widget(*this, "ttk::label", "-justify", "center", "-text", kInfoCaption);
  infoLabel.place("-relx", 0.5, "-rely", 0.3, "-anchor", "center");
}

// The worker uses this frame's members, so it has to end before they are destroyed.
Recognition::~Recognition() { stopWorkers(); }

void Recognition::joinWorkers() {
  // Before the first request and after a join there is no thread to wait for, and join() would
  // throw.
  if (worker_.joinable()) worker_.join();
}

void Recognition::stopWorkers() {
  worker_.request_stop();
  joinWorkers();
}

void Recognition::askInput() {
  const std::string chosen = tk::dialogs().openFile();
  // An empty answer means the dialog was cancelled; the earlier choice then stays.
  if (!chosen.empty()) inputfile = wrapPath(chosen);
  // The label is set while the path still has its line breaks; they are removed just after.
  inputfileText.configure("-text", fitToLabel(kInputCaption + inputfile));
  inputfile = withoutLineBreaks(inputfile);
  std::puts(inputfile.c_str());
  std::fflush(stdout);
}

void Recognition::back() { root->changewin(false, true, false, true); }

void Recognition::recognize() {
  if (inputfile.empty()) {
    std::puts("No input file");
    std::fflush(stdout);
    return;
  }
  recognitionButton.configure("-state", "disabled");
  // The previous worker posted its last update before ending; it is gone or about to be.
  joinWorkers();
  try {
    // The path and arguments are copied, so choosing another file during a run does not affect it.
    // Starting a thread can throw, which the handler below deals with.
    worker_ = std::jthread([this, screenshot = inputfile, extraArgs = tessdata_dir_config](
                               std::stop_token stop) { tesseract(stop, screenshot, extraArgs); });
  } catch (...) {
    // No worker will enable the button again, so this press does.
    recognitionButton.configure("-state", "normal");
    throw;
  }
}

void Recognition::tesseract(std::stop_token stop, std::string screenshot, std::string extraArgs) {
  // Posted updates run on the UI thread, possibly after this frame is gone at the end.
  const std::weak_ptr<int> alive = alive_;
  auto onFrame = [alive, this](std::function<void(Recognition&)> fn) {
    // The check is made when the update runs, not when it is posted, as the frame may go in
    // between.
    tk::post([alive, this, fn = std::move(fn)] {
      if (!alive.expired()) fn(*this);
    });
  };
  try {
    const auto start = std::chrono::steady_clock::now();
    // program is read from the member, not from a copy, so it must not change while a worker runs.
    const std::string text =
        recognition::recognizeScreenshot(program, screenshot, kLanguage, extraArgs, stop);
    const std::string result = recognition::chatFromRecognised(text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string timing = kInfoCaption + formatSeconds(seconds) + "с";
    onFrame([timing](Recognition& re) { re.infoLabel.configure("-text", timing); });
    onFrame([result](Recognition&) {
      // The editor may be missing even though this frame still exists.
      if (root == nullptr || !root->TE) return;
      root->TE->inputText.invoke("delete", "1.0", "end");
      root->TE->inputText.invoke("insert", "1.0", result);
    });
    std::fwrite(result.data(), 1, result.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  } catch (const recognition::EngineFailure& e) {
    std::puts("File(s) not found");
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    onFrame([](Recognition& re) { re.infoLabel.configure("-text", kEngineFailureText); });
  } catch (const recognition::EngineStopped&) {
    std::puts("Recognition stopped: the window was closed");
    std::fflush(stdout);
  } catch (const recognition::EngineMissing& e) {
    std::fprintf(stderr, "%s\n", e.what());
    onFrame([](Recognition& re) { re.infoLabel.configure("-text", kEngineMissingText); });
  } catch (const std::exception& e) {
    // The label keeps its previous text here; the reason goes to standard error alone.
    std::fprintf(stderr, "recognition failed: %s\n", e.what());
  }
  // Stands after the handlers, so success and every failure caught above both reach it. It has to
  // be the last post, because an enabled button means that the worker has nothing left to do.
  onFrame([](Recognition& re) { re.recognitionButton.configure("-state", "normal"); });
}

}  // namespace qs
