#include "tk/dialogs.h"

#include "tk/tk.h"

namespace qs::tk {
namespace {

std::unique_ptr<Dialogs>& current() {
  static std::unique_ptr<Dialogs> d = std::make_unique<ToolkitDialogs>();
  return d;
}

const char* commandOf(DialogKind kind) {
  switch (kind) {
    case DialogKind::OpenFile:
      return "tk_getOpenFile";
    case DialogKind::SaveFile:
      return "tk_getSaveFile";
    case DialogKind::ChooseDirectory:
      return "tk_chooseDirectory";
    case DialogKind::ChooseColor:
      return "tk_chooseColor";
  }
  return "tk_getOpenFile";
}

// On X11 the file and directory dialogs are built of the same themed widgets as the program's
// windows, so they took its dark styles ("Directory:" a dark patch on a light dialog, black
// buttons). Their themed widgets get styles of their own through the option database: the
// theme's light look, each colour given for every state (a style's state maps are looked up
// before its defaults, its parent's included), so nothing of the program's styles shows
// through. The colour dialog is made of classic widgets, which no style reaches.
void useDialogLook() {
  const Style style;
  using P = Style::Pair;
  const std::string background = "#d9d9d9", active = "#ececec", foreground = "black";
  for (const char* cls : {"TLabel", "TButton", "TCheckbutton"}) {
    const std::string own = std::string("Dialog.") + cls;
    style.configure(own, {{"-background", background}, {"-foreground", foreground}, {"-font", "TkDefaultFont"}});
    style.map(own, "-background", {P{"disabled", background}, P{"active", active}, P{"", background}});
    style.map(own, "-foreground", {P{"disabled", "#a3a3a3"}, P{"", foreground}});
    style.map(own, "-focuscolor", {P{"", foreground}});
    style.map(own, "-indicatorcolor", {P{"pressed", background}, P{"disabled", background}, P{"", "#ffffff"}});
    if (call("info", "exists", "::qs::dialogLook") == "1") continue;
    for (const char* dialogClass : {"TkFDialog", "TkChooseDir"}) {
      call("option", "add", std::string("*") + dialogClass + "*" + cls + ".style", own);
    }
  }
  call("set", "::qs::dialogLook", 1);
}

}  // namespace

std::string ToolkitDialogs::ask(DialogKind kind, const DialogOptions& options) {
  useDialogLook();
  std::vector<Arg> args{Arg(commandOf(kind))};
  for (const auto& [option, value] : options) {
    args.emplace_back(option);
    args.emplace_back(value);
  }
  return callv(args);
}

std::string CannedDialogs::ask(DialogKind kind, const DialogOptions& options) {
  requests.push_back({kind, options});
  if (answers.empty()) return "";
  std::string a = std::move(answers.front());
  answers.pop_front();
  return a;
}

Dialogs& dialogs() { return *current(); }

std::unique_ptr<Dialogs> setDialogs(std::unique_ptr<Dialogs> replacement) {
  if (!replacement) replacement = std::make_unique<ToolkitDialogs>();
  return std::exchange(current(), std::move(replacement));
}

}  // namespace qs::tk
