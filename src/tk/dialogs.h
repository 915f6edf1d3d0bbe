// The toolkit's file, directory and colour dialogs behind one small interface, so that window
// tests can answer them (a real dialog would wait for a user forever under Xvfb).
//
//   std::string path = qs::tk::dialogs().openFile({{"-title", "Screenshot"}});
//   if (path.empty()) return;  // cancelled
//
// In a test:
//   auto canned = std::make_unique<qs::tk::CannedDialogs>();
//   canned->answers.push_back("/tmp/shot.png");
//   auto* log = canned.get();
//   qs::tk::setDialogs(std::move(canned));
//   ...press the button...
//   EXPECT_EQ(log->requests.at(0).kind, qs::tk::DialogKind::OpenFile);
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qs::tk {

enum class DialogKind { OpenFile, SaveFile, ChooseDirectory, ChooseColor };

// Option/value pairs as the toolkit's dialog commands take them ("-initialdir", "-filetypes",
// "-title", "-parent", "-initialcolor", ...); each value is passed as its own object.
using DialogOptions = std::vector<std::pair<std::string, std::string>>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The dialog's answer: a path or a colour; "" when the user cancelled.
  virtual std::string ask(DialogKind kind, const DialogOptions& options) = 0;

  std::string openFile(const DialogOptions& options = {}) { return ask(DialogKind::OpenFile, options); }
  std::string saveFile(const DialogOptions& options = {}) { return ask(DialogKind::SaveFile, options); }
  std::string chooseDirectory(const DialogOptions& options = {}) {
    return ask(DialogKind::ChooseDirectory, options);
  }
  std::string chooseColor(const DialogOptions& options = {}) { return ask(DialogKind::ChooseColor, options); }
};

// The toolkit's own dialogs (tk_getOpenFile, tk_getSaveFile, tk_chooseDirectory,
// tk_chooseColor); they hold the calling handler until closed. On X11 they keep the theme's
// light look ("Dialog.TLabel", "Dialog.TButton", "Dialog.TCheckbutton"), whatever the
// program's own styles are.
class ToolkitDialogs : public Dialogs {
 public:
  std::string ask(DialogKind kind, const DialogOptions& options) override;
};

// Answers from a list, in order; "" (cancel) once the list is used up. Records every request.
class CannedDialogs : public Dialogs {
 public:
  struct Request {
    DialogKind kind;
    DialogOptions options;
  };
  std::deque<std::string> answers;
  std::vector<Request> requests;

  std::string ask(DialogKind kind, const DialogOptions& options) override;
};

// The dialogs in use (ToolkitDialogs until replaced).
Dialogs& dialogs();
// Replaces them; returns the previous ones. nullptr restores ToolkitDialogs.
std::unique_ptr<Dialogs> setDialogs(std::unique_ptr<Dialogs> replacement);

}  // namespace qs::tk
