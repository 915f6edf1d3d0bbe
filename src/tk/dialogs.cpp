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

}  // namespace

std::string ToolkitDialogs::ask(DialogKind kind, const DialogOptions& options) {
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
