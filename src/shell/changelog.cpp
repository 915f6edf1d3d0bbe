/*
 * Shows data/changelog.txt in its own window, with a checkbox that turns the window off for later
 * starts. The constructor builds as much as the file allows: a missing file leaves the window
 * without text or checkbox and is no error, while another read failure is stored. Callers go
 * through open(), which passes that failure on. The checkbox writes to the global config, which
 * must therefore outlive the window.
 */
#include "shell/changelog.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "settings/config.h"
#include "settings/text_file.h"

namespace qs {
namespace {
std::string toLf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // Skips the LF of a CR LF pair, so that the pair gives one line end, as a lone CR does; the
      // size test covers a CR at the very end.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}
}  // namespace

Changelog::Changelog(std::pair<int, int> size, const std::string& iconPath)
    : tk::Toplevel(tk::Widget::wrap(".")), GeneralData() {
  title("Changelog");
  geometry(std::to_string(size.first) + "x" + std::to_string(size.second));
  minsize(size.first, size.second);
  configure("-background", kBackground);
  style.themeUse("alt");
  style.configure("TCheckbutton", {{"-foreground", "#f0f0f0"}, {"-focuscolor", kBackground}});
  style.map("TCheckbutton", "-background", {{"!disabled", kBackground}});
  style.map("TCheckbutton", "-indicatorcolor", {{"!disabled", "#03060d"}});
  enabled.set(!config->gvBool("changelog"));
  try {
    auto photo = std::make_unique<tk::Photo>(iconPath);
    iconphoto(*photo);
    icon = std::move(photo);
  } catch (const tk::Error&) {
  }
  textfile::ReadResult file = textfile::read("data/changelog.txt");
  if (file.status == textfile::ReadStatus::kMissing) return;
  if (file.status != textfile::ReadStatus::kOk) {
    // The window stays as far as it was built; open() passes the failure on (the description
    // names the file).
    failure_ = std::make_exception_ptr(std::runtime_error(file.error));
    return;
  }
  textInfo = std::make_unique<tk::Widget>(*this, "text", "-foreground", "#f0f0f0", "-background", "#101319",
                                          "-relief", "solid", "-borderwidth", 0, "-wrap", "word", "-font",
                                          gameFont(11));
  // Tk ignores insertions into a disabled text widget, so the text goes in before the state
  // changes.
  textInfo->invoke("replace", "1.0", "end", toLf(file.text));
  textInfo->configure("-state", "disabled");
  textInfo->place("-relx", 0.1, "-rely", 0.1, "-relwidth", 0.8, "-relheight", 0.8);
  changeCommand_ = tk::Command([this] { change(); });
  checkButton = std::make_unique<tk::Widget>(*this, "ttk::checkbutton", "-style", "TCheckbutton", "-text",
                                             "Больше не показывать", "-variable", enabled.name(), "-onvalue",
                                             1, "-offvalue", 0, "-command", changeCommand_);
  checkButton->place("-relx", 0.1, "-rely", 0.92);
}

Changelog& Changelog::open(std::pair<int, int> size, const std::string& iconPath) {
  // Ownership is handed over before the failure is rethrown, so the exception does not destroy the
  // window.
  Changelog& window = tk::adopt(std::make_unique<Changelog>(size, iconPath));
  if (window.failure_) std::rethrow_exception(window.failure_);
  return window;
}

void Changelog::change() {
  // The box says not to show the window again, the inverse of the setting: ticking it stores and
  // prints False.
  bool v = !enabled.get();
  std::puts(v ? "True" : "False");
  std::fflush(stdout);
  config->set("changelog", v);
  config->saveConfig();
}

}  // namespace qs
