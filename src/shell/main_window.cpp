/*
 * Builds the start frame and handles its buttons. The chosen path lives in `inputfile`, filled
 * from storage or the file dialog; the label shows only a formatted copy, and the start button
 * checks the plain path before it toggles this frame and the editor. The global config and storage
 * must exist before construction.
 */
#include "shell/main_window.h"

#include <cstdio>

#include "platform/platform.h"
#include "settings/config.h"
#include "settings/storage.h"
#include "shell/changelog.h"
#include "shell/path_wrap.h"
#include "shell/window_size.h"
#include "tk/dialogs.h"

namespace qs {
namespace {
const std::string kCaption = "Расположение выбранного файла: ";

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}
}  // namespace

// The comparison is case-sensitive: "shot.png" passes and "shot.PNG" does not.
bool acceptedScreenshot(const std::string& path) {
  // A shorter path would make size() - 4 wrap around, and substr would throw.
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  return tail == "jpeg" || tail == ".jpg" || tail == ".png";
}

MainWindow::MainWindow(const tk::Widget& parent, const std::vector<std::string>& errors)
    : tk::Frame(parent), GeneralData() {
  // The size the root window uses, so that settings it cannot use don't give an unusable window.
  size_changelog = usableWindowSize(config->gvInt("width"), config->gvInt("height"));
  icon_path = "data/icon.png";
  isshown = false;
  inputfile.clear();
  style = tk::Style();
  style.themeUse("alt");
  configure("-background", kBackground);
  // Must come before the path label is created, which shows `inputfile`.
  setCacheData();

  // Each command is created before its button, which takes it as an option, and is kept in a
  // member so that it lives as long as the frame.
  startCommand_ = tk::Command([this] { changeWindow(); });
  startButton = tk::Widget(*this, "ttk::button", "-text", "Начать", "-command", startCommand_);
  startButton.place("-relwidth", 0.3, "-relheight", 0.2, "-relx", 0.5, "-rely", 0.15, "-anchor", "center");

  inputCommand_ = tk::Command([this] { askInput(); });
  inputfileButton =
      tk::Widget(*this, "ttk::button", "-text", "Выбрать исходный файл", "-command", inputCommand_);
  inputfileButton.place("-relwidth", 0.3, "-relheight", 0.2, "-relx", 0.5, "-rely", 0.7, "-anchor", "center");

  inputfileText =
      tk::Widget(*this, "ttk::label", "-justify", "center", "-text", fitToLabel(kCaption + inputfile));
  inputfileText.place("-rely", 0.83, "-anchor", "center", "-relx", 0.5);

  errorsLabel = tk::Widget(*this, "ttk::label", "-justify", "center", "-text", joinLines(errors));
  errorsLabel.place("-anchor", "center", "-relx", 0.5, "-rely", 0.45);

  fhlogo = std::make_unique<tk::Photo>("data/icon2.png");
  linkCommand_ = tk::Command([this] { openLink(); });
  fhButton = tk::Widget(*this, "ttk::button", "-image", fhlogo->name(), "-command", linkCommand_);
  // The 8 extra pixels leave 4 on each side of the image: a 32-pixel logo gets a 40-pixel button.
  fhButton.place("-width", fhlogo->width() + 8, "-height", fhlogo->height() + 8, "-relx", 0.05, "-rely",
                 0.05);

  changelogCommand_ = tk::Command([this] { show_changelog(); });
  changelog_button = tk::Widget(*this, "ttk::button", "-text", "Ченджлог", "-command", changelogCommand_);
  changelog_button.place("-relx", 0.95, "-rely", 0.05, "-anchor", "ne", "-relheight", 0.05, "-relwidth", 0.1);
}

// A failure to read the changelog leaves here as an exception, with the window already open.
void MainWindow::show_changelog() { Changelog::open(size_changelog, icon_path); }

// An unaccepted path, including the empty one, leaves the start frame in place without a message.
void MainWindow::changeWindow() {
  if (acceptedScreenshot(inputfile)) changewin(true, true, false, false);
}

void MainWindow::askInput() {
  std::string chosen = tk::dialogs().openFile();
  // An empty result means nothing was chosen, so the earlier path stays in force.
  if (!chosen.empty()) {
    inputfile = chosen;
    inputfileText.configure("-text", fitToLabel(kCaption + wrapPath(inputfile)));
  } else {
    inputfileText.configure("-text", fitToLabel(kCaption + inputfile));
  }
  std::puts(inputfile.c_str());
  std::fflush(stdout);
}

// With the setting off, `inputfile` keeps the empty value the constructor gave it.
void MainWindow::setCacheData() {
  if (config->gvBool("useLatestInputPath")) inputfile = storage_file->gv("latestInputPath");
}

void MainWindow::openLink() { platform::openUrl(platform::kForumUrl); }

}  // namespace qs
