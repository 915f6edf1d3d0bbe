// The editor's window tests: the real root window with its frames in a scratch copy of data/,
// dialogs answered from a list, and small helpers that drive the editor as a user would.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "editor/text_editing.h"
#include "render/image_creation.h"
#include "scratch_dir.h"
#include "settings/config.h"
#include "settings/storage.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/root.h"
#include "tk/dialogs.h"
#include "tk/tk.h"

namespace qs::testing {

class EditorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto canned = std::make_unique<tk::CannedDialogs>();
    dialogs = canned.get();
    tk::setDialogs(std::move(canned));
    start();
  }
  void TearDown() override { stop(); }

  // Builds the process-wide objects and the root window, as start-up does.
  void start() {
    storage_file = std::make_unique<Storage>();
    config = std::make_unique<Config>();
    IC = std::make_unique<ImageCreation>();
    IC->setStatusLine([](const std::string& text) { TextEditing::postStatus(text); });
    app = std::make_unique<App>(
        "Quillsnap 0.81 by Tovrik",
        std::make_pair(static_cast<int>(config->gvInt("width")), static_cast<int>(config->gvInt("height"))),
        "data/icon.png");
    root = app.get();
    config->setPushTargets([] { IC->updateValues(); }, [] { root->TE->updateValues(); });
    te = root->TE.get();
    te->statusObserver = [this](const std::string& t) { statusTexts.push_back(t); };
  }
  void stop() {
    if (te) te->joinWorkers();
    root = nullptr;
    te = nullptr;
    app.reset();
    IC.reset();
    config.reset();
    storage_file.reset();
  }

  // Runs the event loop until pred holds or the time is up.
  template <class Pred>
  bool pumpUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred() && std::chrono::steady_clock::now() < end) {
      tk::update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
  }
  // Waits for every request's workers and applies what they posted.
  void settle() {
    te->joinWorkers();
    tk::update();
  }

  void setText(const std::string& text) {
    te->inputText.invoke("delete", "1.0", "end");
    te->inputText.invoke("insert", "1.0", text);
  }
  std::string text() const { return te->inputText.invoke("get", "1.0", "end"); }
  void select(const std::string& from, const std::string& to) {
    te->inputText.invoke("tag", "remove", "sel", "1.0", "end");
    te->inputText.invoke("tag", "add", "sel", from, to);
  }
  void unselect() { te->inputText.invoke("tag", "remove", "sel", "1.0", "end"); }
  static void press(const tk::Widget& w) { w.invoke("invoke"); }
  void pressCode(int k) { press(te->buttonArr.at(k)); }
  std::string status() const { return te->waitingLable.cget("-text"); }

  ScratchDir scratch;
  tk::CannedDialogs* dialogs = nullptr;
  std::unique_ptr<App> app;
  TextEditing* te = nullptr;
  std::vector<std::string> statusTexts;
};

}  // namespace qs::testing
