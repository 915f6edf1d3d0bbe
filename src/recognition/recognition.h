// The recognition frame: the user picks a screenshot and presses "Распознать"; an OCR worker
// runs the engine on it (ocr_engine.h), repairs and joins the recognised lines into chat
// messages (chat_lines.h) and the result replaces the whole text of the editor. The worker
// touches no widget: its label texts, the editor's new text and the button's re-enabling are
// posted to the user-interface thread.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "recognition/chat_lines.h"
#include "shell/frames.h"
#include "shell/general_data.h"
#include "tk/tk.h"

namespace qs {

class Recognition : public tk::Frame, public GeneralData {
 public:
  // Shown when the engine's program is missing (a request must not end as if it had worked).
  static constexpr const char* kEngineMissingText = "Программа распознавания не найдена";
  static constexpr const char* kEngineFailureText = "Файл(ы) не найден(ы)";
  static constexpr const char* kInfoCaption = "Время распознавания: ";
  static constexpr const char* kInputCaption = "Расположение выбранного файла: ";

  explicit Recognition(const tk::Widget& parent);
  // Stops a running OCR worker (stopWorkers).
  ~Recognition() override;

  void askInput();
  void recognize();
  void back();
  void showSelf() { toggleFrame(*this, isshown); }

  static std::vector<std::string>& checkColons(std::vector<std::string>& lines) {
    return recognition::checkColons(lines);
  }
  static std::vector<std::string> setLines(const std::vector<std::string>& lines) {
    return recognition::setLines(lines);
  }

  // Waits until the OCR worker (if any) has ended.
  void joinWorkers();
  // Once the window is gone: ends a running engine with its whole process group, so that the
  // worker ends at once (its temporary files removed), and waits for the worker.
  void stopWorkers();

  bool isshown = false;
  std::string tessdata_dir_config = "--tessdata-dir data";
  std::string inputfile;
  // The engine's program for every call of the process; empty when none was found.
  std::string program;

  tk::Widget backButton = tk::Widget::wrap("");
  tk::Widget chooseButton = tk::Widget::wrap("");
  tk::Widget inputfileText = tk::Widget::wrap("");
  tk::Widget recognitionButton = tk::Widget::wrap("");
  tk::Widget infoLabel = tk::Widget::wrap("");

 private:
  // The body of the OCR worker, given the screenshot path and the engine arguments of its start.
  void tesseract(std::stop_token stop, std::string screenshot, std::string extraArgs);

  tk::Command backCommand_, chooseCommand_, recognizeCommand_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // expires with the frame
  std::jthread worker_;
};

}  // namespace qs
