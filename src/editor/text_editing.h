// The formatted text editor: the chat text with its colour and feature tags, the palette, custom
// and typed colours, the name recolouring mode, the output directory and file name, and the
// image request with its two worker threads and the status line.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/tag_model.h"
#include "render/completion_event.h"
#include "render/tag_table.h"
#include "shell/general_data.h"
#include "tk/tk.h"

namespace qs {

class MessageWindow;

class TextEditing : public tk::Frame, public GeneralData {
 public:
  explicit TextEditing(const tk::Widget& parent);
  // Waits for the workers of every request still running.
  ~TextEditing() override;

  void recognition();
  void switch_to_config();
  void setStorageData();
  void updateValues();
  void rename();
  void randomColor();
  void customColor();
  void hexColoring(const std::string& event);
  void showSelf();
  void askOutput();
  void loading(std::shared_ptr<CompletionEvent> event1);
  void makeImage();
  void startAndKill(const std::string& inputfile, MessageWindow* window);
  void startProcess(const std::string& inputfile);
  void copyText();
  void pasteText();
  void retagging();
  void tag(const std::string& code);
  // Replaces the whole chat text, unformatted (a paste, a recognition result).
  void replaceText(const std::string& text);

  // Shows a status text now (UI thread) or from a worker (posted to the UI thread, in order;
  // dropped once the editor or the event loop is gone).
  void setStatus(const std::string& text);
  static void postStatus(const std::string& text);
  // Sees every text the status line takes, in order (UI thread); for watching the line.
  std::function<void(const std::string&)> statusObserver;

  // Waits until every worker started so far has ended (the program's end, tests).
  void joinWorkers();
  // Overwrite questions that are open now.
  std::vector<MessageWindow*> openQuestions();

  bool isshown = false;
  std::string outputName;
  std::string outputPath;
  TagTable tags;
  std::vector<std::string> customTags;
  bool renaming = false;
  bool renamingTurnOff = false;
  bool lightOverwriting = false;
  tk::BooleanVar instantShow{false};
  std::vector<std::string> colorCodes;
  // The completion event of the latest request.
  std::shared_ptr<CompletionEvent> ev1;

  tk::Widget backButton;
  tk::Widget outputPathButton;
  tk::Widget outputPathText;
  tk::Widget createButton;
  tk::Widget instantShowCheckbox;
  tk::Widget instantShowLabel;
  tk::Widget outputNameLabel;
  tk::Widget outputNameText;
  tk::Widget waitingLable;
  tk::Widget inputText;
  tk::Widget copyButton;
  tk::Widget pasteButton;
  tk::Widget configButton;
  std::vector<tk::Widget> buttonArr;
  tk::Widget hexText;
  tk::Widget hexButton;
  tk::Widget pickColor;
  tk::Widget renameButton;
  tk::Widget recognitionButton;

 private:
  struct Question;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  // One character's tag in a slot changed: the old tag (if any) off, the new one (if any) on.
  void changeChar(int y, int x, const std::string& oldTag, const std::string& newTag);
  std::string charIndex(int y, int col) const;
  editor::TextRange selection() const;
  void startWorker(std::function<void()> body);
  void pruneWorkers();

  // The layout of the text at the last rebuild: columns of every cell.
  editor::TextLayout layout_;
  std::vector<tk::Command> commands_;
  std::vector<tk::Command> bindings_;
  tk::Command hexCommand_;
  std::vector<std::unique_ptr<Question>> questions_;
  mutable std::mutex workersMutex_;
  std::vector<Worker> workers_;
};

// The render worker's body: hands one request to the renderer.
void make(TagTable tags, std::string imageInput, std::string outputPath, std::string outputName,
          bool instantShow, std::shared_ptr<CompletionEvent> event);

}  // namespace qs
