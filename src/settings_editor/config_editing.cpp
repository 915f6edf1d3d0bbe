/*
 * Turns the settings file into editable rows and back. Setting i owns two lines, its comment in
 * info[2i] and its "key=value" in info[2i+1], and the same i indexes lens, values, buttons and the
 * base values. Start-up tests the file, reads it and builds the rows; accepting goes from rows to
 * info to file and then lets config read the file back. Importing changes config and the rows but
 * not the file, while exporting saves the rows first and encodes config. Callbacks are held in
 * members because the toolkit runs them long after the function that made them has returned.
 */
#include "settings_editor/config_editing.h"

#include <exception>
#include <filesystem>
#include <iostream>

#include "platform/files.h"
#include "platform/platform.h"
#include "settings/text_file.h"
#include "settings_editor/config_repair.h"
#include "settings_editor/integer_text.h"
#include "settings_editor/share_code.h"
#include "shell/frames.h"
#include "shell/path_wrap.h"
#include "tk/dialogs.h"

namespace qs {
namespace {

// The number fields are classic Tk entries, which take their colours as options and not from a ttk
// style.
constexpr const char* kEntryBackground = "#03060d";
constexpr const char* kEntryForeground = "#f0f0f0";

// Drops the record of which lines had a line end; updateConfig gives every line a new one.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  for (auto& line : textfile::splitLines(text)) out.push_back(std::move(line.text));
  return out;
}

// Without a "=" find gives npos and the whole line is returned. buildRows measures keys before
// buttonsCreation has checked the line, so this must not throw.
std::string keyOf(const std::string& valueLine) { return valueLine.substr(0, valueLine.find('=')); }

// Division rounded down, where C++ rounds towards zero: -60 / 120 is 0 with a remainder, and as
// the signs differ the result is -1. 60 / 120 stays 0 and -120 / 120 stays -1. b must not be 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

// The global config has to exist before this runs. The font, the base values and the content frame
// are made before createEverything, which uses all three.
ConfigEditing::ConfigEditing(const tk::Widget& parent) : tk::Frame(parent), GeneralData() {
  configure("-background", kBackground);
  n = config->names().size();
  for (const auto& [key, value] : config->baseVals()) {
    baseVariables.push_back(key);
    baseValues.push_back(value);
  }
  pilfont = MeasureFont::load();

  canvasField.emplace(*this, "canvas", "-background", kBackground, "-bd", 0, "-highlightthickness", 0);
  canvasField->place("-relx", 0.1, "-rely", 0.05, "-relwidth", 0.85, "-relheight", 0.75);
  // The link runs both ways: the scrollbar moves the canvas through yview, and the canvas reports
  // its position back through the scrollbar's set. With only one of them, either dragging does
  // nothing or the slider stands still.
  sb_ver.emplace(*this, "scrollbar", "-orient", "vertical", "-command",
                 std::vector<std::string>{canvasField->path(), "yview"});
  sb_ver->place("-relx", 0.98, "-rely", 0.05, "-relwidth", 0.02, "-relheight", 0.75);
  canvasField->configure("-yscrollcommand", std::vector<std::string>{sb_ver->path(), "set"});
  sb_hor.emplace(*this, "scrollbar", "-orient", "horizontal", "-command",
                 std::vector<std::string>{canvasField->path(), "xview"});
  sb_hor->place("-relx", 0.1, "-rely", 0.81, "-relwidth", 0.85, "-relheight", 0.02);
  canvasField->configure("-xscrollcommand", std::vector<std::string>{sb_hor->path(), "set"});

  // A canvas scrolls only its own items, so the rows stand in a frame that is shown as one canvas
  // item.
  contentFrame.emplace(*canvasField, "-background", kBackground);
  window = canvasField->invoke("create", "window", 0, 0, "-window", *contentFrame, "-anchor", "nw");
  // Adding rows resizes the frame, and this event then widens the scroll region to match.
  commands_.push_back(tk::bindEvent(contentFrame->path(), "<Configure>", "",
                                    [this](const tk::Args&) { update_scroll_region(); }));
  commands_.push_back(
      tk::bindEvent(canvasField->path(), "<Enter>", "", [this](const tk::Args&) { bind_scroll(); }));
  commands_.push_back(
      tk::bindEvent(canvasField->path(), "<Leave>", "", [this](const tk::Args&) { unbind_scroll(); }));

  checkFileValidity();
  createEverything();

  // Makes a button and its callback. The member pointer is captured by value because the click
  // comes after this lambda's parameters are gone.
  auto button = [this](std::optional<tk::Widget>& field, const char* text, double relx,
                       void (ConfigEditing::*fn)()) {
    commands_.emplace_back([this, fn] { (this->*fn)(); });
    field.emplace(*this, "ttk::button", "-style", "TButton", "-text", text, "-command", commands_.back());
    field->place("-relx", relx, "-rely", 0.85, "-relwidth", 0.15, "-relheight", 0.1);
  };
  button(backButton, "Отмена", 0.05, &ConfigEditing::cancel);
  button(saveButton, "Принять", 0.3, &ConfigEditing::accept);
  button(importButton, "Импорт", 0.55, &ConfigEditing::import_config);
  button(exportButton, "Экспорт", 0.8, &ConfigEditing::ex);
}

// The wheel bindings belong to the whole application and their callbacks hold this, so they must
// not outlive the frame. wheel_ is set only while they are installed, and an exception leaving a
// destructor would end the program.
ConfigEditing::~ConfigEditing() {
  try {
    if (!wheel_.empty() && tk::alive()) unbind_scroll();
  } catch (const std::exception&) {
    // The toolkit is going away with its bindings.
  }
}

void ConfigEditing::showSelf() { toggleFrame(*this, isshown); }

// --- the settings file --------------------------------------------------------------------------

void ConfigEditing::checkFileValidity() {
  qs::checkFileValidity(kConfigPath, config->baseVals(), kDefaultConfigText, std::cout);
}

// Refills info and values but leaves the widgets alone: edits stay visible until updateVals copies
// values into the rows.
void ConfigEditing::updateInfo() { qs::updateInfo(kConfigPath, n, kDefaultConfigText, info, values); }

void ConfigEditing::createNewConfig() { qs::createNewConfig(kConfigPath, kDefaultConfigText); }

// --- the rows ----------------------------------------------------------------------------------

void ConfigEditing::createEverything() {
  // One attempt at reading and building. A failure may leave some rows made, and since
  // buttonsCreation appends, they are cleared so that the next attempt does not add a second set.
  // Widgets go before the variables they are tied to.
  auto rowsFromFile = [this] {
    try {
      updateInfo();
      buildRows();
      return true;
    } catch (const std::exception&) {
      rowWidgets_.clear();
      buttons.clear();
      return false;
    }
  };
  if (rowsFromFile()) return;
  try {
    createNewConfig();
  } catch (const std::exception& e) {
    // Not fatal: the second attempt below fails as well, and the built-in text takes over.
    textfile::printLine(std::string("Config could not be written: ") + e.what());
  }
  if (rowsFromFile()) return;
  // The file cannot be made sound (an unwritable data folder): the rows stand for the built-in
  // default text, so that the program still starts; a later "Принять" tries the file again.
  info = linesOf(kDefaultConfigText);
  values.assign(n, "0");
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& line = info.at(2 * i + 1);
    values[i] = line.substr(line.find('=') + 1);
  }
  // Outside any try block: a failure here leaves the constructor, as there is nothing further to
  // fall back on.
  buildRows();
}

// Fills lens for all rows first, since buttonsCreation looks up its own offset. An info with fewer
// than 2n lines makes at() throw, which ends the attempt.
void ConfigEditing::buildRows() {
  lens.clear();
  for (std::size_t i = 0; i < n; ++i) {
    lens.push_back(valueOffset(pilfont.width(keyOf(info.at(2 * i + 1)))));
  }
  for (std::size_t i = 0; i < n; ++i) buttonsCreation(i, 0);
}

// Puts the comment in grid row 2i, and the key label and value widget together in row 2i+1.
// Setting 3 thus takes rows 6 and 7.
void ConfigEditing::buttonsCreation(std::size_t index, int x0) {
  const std::string comment = info.at(2 * index);
  const std::string valueLine = info.at(2 * index + 1);
  const std::string& type = config->datatypes().at(index);
  const int offset = lens.at(index);
  const int row = static_cast<int>(2 * index);

  rowWidgets_.emplace_back(*contentFrame, "ttk::label", "-style", "TLabel", "-text", fitToLabel(comment));
  rowWidgets_.back().grid("-row", row, "-column", 0, "-sticky", "w", "-pady", 2, "-padx", 10);

  // "x=1=2" is refused because the split would be ambiguous. The comment label exists by now, so
  // the caller has to clear up after the exception.
  const auto eq = valueLine.find('=');
  if (eq == std::string::npos || valueLine.find('=', eq + 1) != std::string::npos)
    throw std::runtime_error("value line " + std::to_string(row + 1) + " does not hold exactly one \"=\"");
  std::string key = valueLine.substr(0, eq);
  const std::string value = valueLine.substr(eq + 1);
  // The key is also corrected in info, because updateConfig takes its keys from there: "Width=
  // 900" becomes "width= 900" with the value text untouched.
  if (key != baseVariables.at(index)) {
    key = baseVariables.at(index);
    info[2 * index + 1] = key + "=" + value;
  }
  rowWidgets_.emplace_back(*contentFrame, "ttk::label", "-style", "TLabel", "-text", key);
  rowWidgets_.back().grid("-row", row + 1, "-column", 0, "-sticky", "w", "-pady", 2, "-padx", 10);

  // Key and value share one left-aligned cell, so the padding alone pushes the value past its key.
  // An offset of 60 gives 73 pixels from the cell's edge, while the key starts at 10.
  const int padx = 13 + x0 + offset;
  if (type == "b0") {
    // at() throws for a text other than "True" or "False", which makes the attempt fail instead of
    // showing a guessed state.
    auto var = std::make_unique<tk::BooleanVar>(typeconv.at(value));
    rowWidgets_.emplace_back(*contentFrame, "ttk::checkbutton", "-style", "TCheckbutton", "-variable",
                             var->name(), "-onvalue", 1, "-offvalue", 0);
    rowWidgets_.back().grid("-row", row + 1, "-column", 0, "-sticky", "w", "-pady", 2, "-padx", padx);
    buttons.emplace_back(std::move(var));
  } else {
    auto var = std::make_unique<tk::StringVar>();
    rowWidgets_.emplace_back(*contentFrame, "entry", "-font", gameFont(10), "-width", 5, "-background",
                             kEntryBackground, "-foreground", kEntryForeground, "-insertbackground", "white",
                             "-textvariable", var->name());
    // Shown exactly as written, even " 900" or "+05"; updateVals brings it into plain form later.
    var->set(value);
    // The entry knows its variable only by name, so buttons has to keep the variable alive as long
    // as the widget.
    buttons.emplace_back(std::move(var));
    rowWidgets_.back().grid("-row", row + 1, "-column", 0, "-sticky", "w", "-pady", 2, "-padx", padx);
  }
}

// --- row values, accept and cancel -------------------------------------------------------------

void ConfigEditing::updateVals() {
  // Works from the texts of the last updateInfo. "+05" is shown as 5, and a text that is no flag
  // or whole number shows the base value at the same index.
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (auto* flag = std::get_if<std::unique_ptr<tk::BooleanVar>>(&buttons[i])) {
      const auto it = typeconv.find(values.at(i));
      (*flag)->set(it != typeconv.end() ? it->second : std::get<bool>(baseValues.at(i)));
    } else {
      const auto plain = plainDecimal(values.at(i));
      std::get<std::unique_ptr<tk::StringVar>>(buttons[i])->set(plain ? *plain : valueText(baseValues.at(i)));
    }
  }
}

void ConfigEditing::change_buttons() {
  // A copy, so the references into its entries stay valid through the loop.
  const OrderedValues names = config->names();
  for (std::size_t i = 0; i < buttons.size() && i < names.size(); ++i) {
    const Value& v = names.entries()[i].second;
    if (auto* flag = std::get_if<std::unique_ptr<tk::BooleanVar>>(&buttons[i])) {
      (*flag)->set(std::get<bool>(v));
    } else {
      std::get<std::unique_ptr<tk::StringVar>>(buttons[i])->set(valueText(v));
    }
  }
}

// Takes the rows into info, writes the file and only then lets config read it. If the write
// throws, info already has the new lines while the file and config keep the old values.
void ConfigEditing::updateConfig() {
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    std::string& line = info.at(2 * i + 1);
    const std::string key = keyOf(line);
    std::string text;
    if (auto* flag = std::get_if<std::unique_ptr<tk::BooleanVar>>(&buttons[i])) {
      text = (*flag)->get() ? "True" : "False";
    } else if (auto plain = plainDecimal(std::get<std::unique_ptr<tk::StringVar>>(buttons[i])->get())) {
      text = *plain;
    } else {
      // Text that is no whole number is replaced by the key's base value, or by the one at the
      // same index if the key is unknown: "abc" for width is saved as 900.
      const OrderedValues& base = config->baseVals();
      text = valueText(base.contains(key) ? base.at(key) : baseValues.at(i));
    }
    line = key + "=" + text;
  }
  std::string content;
  // Writes all of info, so lines after the last setting are kept, and every line ends in CR LF
  // whatever it had before.
  for (const auto& line : info) content += line + "\r\n";
  textfile::writeAtomically(kConfigPath, content);
  config->readConfig();
}

void ConfigEditing::accept() {
  // If saving throws, the frame switch is not reached and the user stays in the editor with the
  // edits.
  updateConfig();
  changewin(false, true, true, false);
}

void ConfigEditing::cancel() {
  // Only the rows go back to the last read texts; config is untouched, so an imported preset stays
  // in memory.
  updateVals();
  changewin(false, true, true, false);
}

// --- export ------------------------------------------------------------------------------------

std::string ConfigEditing::encode_config_data() {
  // The code is made from config and not from the widgets, so the rows have to be saved and read
  // back first. Text that was replaced by a default is then encoded as that default.
  updateConfig();
  return share::encode_config_data(config->names(), config->datatypes());
}

ConfigEditing::Dialog& ConfigEditing::openDialog() {
  // A list keeps its elements in place, so a reference to one dialog survives the opening of
  // another. Entries stay after their window closes, which keeps a command alive while its own
  // callback destroys that window.
  dialogs_.emplace_back();
  Dialog& d = dialogs_.back();
  d.window = std::make_unique<MessageWindow>(*this);
  d.window->title("Экспорт");
  return d;
}

void ConfigEditing::ex() {
  Dialog& d = openDialog();
  // Callbacks capture the window's path and wrap it again when they run, so they hold no reference
  // to anything local to this function.
  const std::string self = d.window->path();
  d.widgets.emplace_back(*d.window, "ttk::label", "-style", "TLabel", "-text", "Выберите вариант экспорта");
  d.widgets.back().place("-relx", 0.5, "-rely", 0.1, "-anchor", "n");
  d.commands.emplace_back([this, self] {
    tk::Widget old = tk::Widget::wrap(self);
    export_config(old);
  });
  d.widgets.emplace_back(*d.window, "ttk::button", "-style", "TButton", "-text", "Файл", "-command",
                         d.commands.back());
  d.widgets.back().place("-relx", 0.05, "-rely", 0.4, "-relwidth", 0.4, "-relheight", 0.2);
  d.commands.emplace_back([this, self] {
    tk::Widget old = tk::Widget::wrap(self);
    link_export(old);
  });
  d.widgets.emplace_back(*d.window, "ttk::button", "-style", "TButton", "-text", "Ссылка", "-command",
                         d.commands.back());
  d.widgets.back().place("-relx", 0.55, "-rely", 0.4, "-relwidth", 0.4, "-relheight", 0.2);
  d.commands.emplace_back([self] { tk::Widget::wrap(self).destroy(); });
  d.widgets.emplace_back(*d.window, "ttk::button", "-text", "Отмена", "-command", d.commands.back());
  d.widgets.back().place("-relx", 0.5, "-rely", 0.85, "-relwidth", 0.5, "-relheight", 0.2, "-anchor", "s");
}

void ConfigEditing::export_config(tk::Widget& old_window) {
  // The toolkit's dialog on X11 appends the extension as given, so it carries its dot.
  const std::string path = tk::dialogs().saveFile({{"-initialdir", platform::fromFsPath(std::filesystem::current_path())},
                                                   {"-initialfile", "preset"},
                                                   {"-defaultextension", ".conf"}});
  // Cancelling returns before encode_config_data and so saves nothing. The choice dialog may have
  // been closed in the meantime, hence the test before raising it.
  if (path.empty()) {
    if (old_window.exists()) tk::call("raise", old_window.path());
    return;
  }
  const std::string code = encode_config_data();
  share::writePresetFile(path, code);
  textfile::printLine(share::shareLink(platform::kShareBaseUrl, share::presetNameFromPath(path), code));
  // Reached only when saving, encoding and writing all succeeded; after an exception the dialog
  // stays open for another try.
  old_window.destroy();
}

void ConfigEditing::link_export(tk::Widget& old_window) {
  // Only the path is kept: old_window is a local of the callback that called this and is gone when
  // the link button is pressed.
  const std::string old = old_window.path();
  Dialog& d = openDialog();
  const std::string self = d.window->path();
  d.widgets.emplace_back(*d.window, "ttk::label", "-style", "TLabel", "-text",
                         "Введите название, которое получит конфиг.\n"
                         "           После нажатия на кнопку \"Получить\"\n"
                         " ссылка будет скопирована в буфер обмена.");
  d.widgets.back().place("-relx", 0.5, "-rely", 0.1, "-anchor", "n");
  // No vertical padding: the box is 20 px high (8 % of the dialog), one text line and its border.
  d.widgets.emplace_back(*d.window, "text", "-foreground", "#000000", "-background", "#b0b0b0", "-relief",
                         "solid", "-borderwidth", 1, "-wrap", "none", "-font", gameFont(10), "-pady", 0);
  const std::string nameBox = d.widgets.back().path();
  d.widgets.back().place("-relx", 0.5, "-rely", 0.4, "-relwidth", 0.5, "-relheight", 0.08, "-anchor", "n");
  d.commands.emplace_back([this, old, self, nameBox] {
    tk::Widget oldWindow = tk::Widget::wrap(old), newWindow = tk::Widget::wrap(self);
    copy_link(oldWindow, newWindow, tk::Widget::wrap(nameBox));
  });
  d.widgets.emplace_back(*d.window, "ttk::button", "-style", "TButton", "-text", "Получить", "-command",
                         d.commands.back());
  d.widgets.back().place("-relx", 0.05, "-rely", 0.7, "-relwidth", 0.4, "-relheight", 0.2);
  d.commands.emplace_back([self] { tk::Widget::wrap(self).destroy(); });
  d.widgets.emplace_back(*d.window, "ttk::button", "-text", "Отмена", "-command", d.commands.back());
  d.widgets.back().place("-relx", 0.55, "-rely", 0.7, "-relwidth", 0.4, "-relheight", 0.2);
}

void ConfigEditing::copy_link(tk::Widget& old_window, tk::Widget& new_window, const tk::Widget& name_text) {
  // Read before the windows are destroyed. Tk adds a newline at "end", so even an empty box does
  // not give an empty string here; presetNameFromTyped deals with it.
  const std::string name = share::presetNameFromTyped(name_text.invoke("get", "1.0", "end"));
  const std::string code = encode_config_data();
  const std::string link = share::shareLink(platform::kShareBaseUrl, name, code);
  tk::call("clipboard", "clear");
  // The "--" ends the options, so the link is taken as data whatever it starts with.
  tk::call("clipboard", "append", "--", link);
  textfile::printLine(link);
  // The choice dialog may already be closed; Tk's destroy accepts a window that no longer exists.
  old_window.destroy();
  new_window.destroy();
}

// --- import ------------------------------------------------------------------------------------

void ConfigEditing::import_config() {
  // "*" is every file on X11, as "*.*" is on Windows.
  const std::string path =
      tk::dialogs().openFile({{"-filetypes", "{{config files} {*.conf}} {{All files} *}"}});
  if (path.empty()) return;
  textfile::printLine(path);
  // Reading and decoding are finished before the first set, so a bad preset throws while config
  // and the rows are still unchanged.
  const std::string raw = share::readPresetFile(path);
  const std::vector<Value> data = share::decode(raw, config->datatypes());
  // A copy, so setting values in config cannot disturb the loop over the names.
  const OrderedValues names = config->names();
  for (std::size_t i = 0; i < names.size() && i < data.size(); ++i)
    config->set(names.entries()[i].first, data[i]);
  config->remakeConfig();
  change_buttons();
}

// --- wheel scrolling ---------------------------------------------------------------------------

void ConfigEditing::bind_scroll() {
  // Bound to "all" because the pointer is mostly over a label or entry inside the canvas, and the
  // canvas's own bindings would not see those events.
  wheel_ = tk::bindEvent("all", "<MouseWheel>", "%D", [this](const tk::Args& a) {
    if (!a.empty()) on_mouse_wheel(std::stoi(a[0]));
  });
  // X11 reports the wheel as buttons 4 and 5: one notch each way.
  wheelUp_ = tk::bindEvent("all", "<Button-4>", "", [this](const tk::Args&) { on_mouse_wheel(120); });
  wheelDown_ = tk::bindEvent("all", "<Button-5>", "", [this](const tk::Args&) { on_mouse_wheel(-120); });
}

void ConfigEditing::unbind_scroll() {
  // The bindings are removed before their commands are released; otherwise a wheel event could
  // call a command that no longer exists.
  for (const char* seq : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) tk::call("bind", "all", seq, "");
  wheel_ = tk::Command();
  wheelUp_ = tk::Command();
  wheelDown_ = tk::Command();
}

void ConfigEditing::on_mouse_wheel(int delta) {
  // Positive units scroll down while a positive delta means up, hence the minus. 120 gives -1, 60
  // gives 0 and -60 gives 1, so a small turn down moves a line and a small turn up does not.
  canvasField->invoke("yview", "scroll", -floorDiv(delta, 120), "units");
}

void ConfigEditing::update_scroll_region() {
  // The box around all items is the area that can be scrolled; with an outdated one the last rows
  // could not be reached.
  canvasField->configure("-scrollregion", canvasField->invoke("bbox", "all"));
}

}  // namespace qs
