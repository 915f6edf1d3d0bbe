// The settings editor: a full-window frame with one row per setting in a scrollable area, the
// test and repair of the settings file (at every start and each time it is opened), accept and
// cancel, and the share code's export (preset file or share link) and import.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "settings/config.h"
#include "settings_editor/measure_font.h"
#include "shell/general_data.h"
#include "shell/message_window.h"
#include "tk/tk.h"

namespace qs {

class ConfigEditing : public tk::Frame, public GeneralData {
 public:
  // A row's variable: a Boolean one for a flag, a string one for a number.
  using RowVar = std::variant<std::unique_ptr<tk::BooleanVar>, std::unique_ptr<tk::StringVar>>;

  // Tests and repairs the settings file and builds the rows; does not show the frame.
  explicit ConfigEditing(const tk::Widget& parent);
  ~ConfigEditing() override;

  bool isshown = false;
  void showSelf();

  // The settings file (see config_repair.h).
  void checkFileValidity();
  void updateInfo();
  void createNewConfig();

  // Rows from the file's values as last read / from the settings in memory.
  void updateVals();
  void change_buttons();
  // Rows into the settings file, then the settings are read back (and pushed).
  void updateConfig();
  void accept();
  void cancel();

  // The share code of the rows' values (saves the rows first).
  std::string encode_config_data();
  void ex();
  void export_config(tk::Widget& old_window);
  void link_export(tk::Widget& old_window);
  void copy_link(tk::Widget& old_window, tk::Widget& new_window, const tk::Widget& name_text);
  void import_config();

  // Wheel scrolling of the rows while the pointer is over them.
  void bind_scroll();
  void unbind_scroll();
  void on_mouse_wheel(int delta);
  void update_scroll_region();

  std::map<std::string, bool> typeconv = {{"True", true}, {"False", false}};
  std::size_t n = 0;
  std::vector<std::string> info;
  std::vector<int> lens;
  std::vector<std::string> values;
  std::vector<RowVar> buttons;
  std::vector<std::string> baseVariables;
  std::vector<Value> baseValues;
  MeasureFont pilfont;

  // Made in the constructor's body, in this order (commands must exist before their widgets).
  std::optional<tk::Widget> canvasField;
  std::optional<tk::Widget> sb_ver;
  std::optional<tk::Widget> sb_hor;
  std::optional<tk::Frame> contentFrame;
  std::string window;  // the canvas item that shows contentFrame
  std::optional<tk::Widget> backButton;
  std::optional<tk::Widget> saveButton;
  std::optional<tk::Widget> importButton;
  std::optional<tk::Widget> exportButton;

 private:
  // One open export choice or link dialog with what it needs alive.
  struct Dialog {
    std::unique_ptr<MessageWindow> window;
    std::vector<tk::Widget> widgets;
    std::vector<tk::Command> commands;
  };

  void createEverything();
  void buildRows();  // one attempt of createEverything
  void buttonsCreation(std::size_t index, int x0);
  Dialog& openDialog();

  std::vector<tk::Widget> rowWidgets_;
  std::vector<tk::Command> commands_;
  tk::Command wheel_, wheelUp_, wheelDown_;
  std::list<Dialog> dialogs_;
};

}  // namespace qs
