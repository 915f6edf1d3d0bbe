/*
 * Builds the screen for editing text coloured with § codes and turns that text into PNG requests.
 * Formatting lives as tags on the text widget; tag() is where palette and colour buttons meet, and
 * it first has retagging() rebuild layout_ and the tag table from the widget, so both are
 * snapshots of the last command. makeImage() refreshes that snapshot through the same path, may
 * ask about overwriting, and startProcess() then launches a rendering worker and a timing worker
 * joined by one CompletionEvent. Workers leave the widgets alone: their texts travel through
 * postStatus() to the UI thread.
 */
#include "editor/text_editing.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <string_view>

#include "platform/files.h"
#include "render/image_creation.h"
#include "settings/config.h"
#include "settings/storage.h"
#include "settings_editor/config_editing.h"
#include "shell/app.h"
#include "shell/frames.h"
#include "shell/main_window.h"
#include "shell/message_window.h"
#include "shell/path_wrap.h"
#include "tk/dialogs.h"
#include "tk/poster.h"

namespace qs {

namespace {

// Not a palette code: makeImage() passes it to tag() to get the tables rebuilt with no formatting
// applied. At five characters it can't be mistaken for a colour, which tag() recognises by a
// length of six.
const char* const kSkip = "§skip";
const char* const kCaption = "Конечный путь: ";

// The one editor, for status texts that workers post (read on the UI thread only).
TextEditing* g_editor = nullptr;

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx). "§c" is the three bytes C2 A7
// 63, of which A7 is skipped, so the result is 2.
std::size_t charCount(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The first n characters of a UTF-8 text.
std::string firstChars(const std::string& s, std::size_t n) {
  // The cut falls on the lead byte of character n + 1, so the nth character keeps its continuation
  // bytes: "§c" with n = 1 gives both bytes of "§". An n beyond the length returns the whole text.
  std::size_t i = 0, seen = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == n) break;
      ++seen;
    }
  }
  return s.substr(0, i);
}

std::string withoutLineBreaks(std::string s) {
  std::erase(s, '\n');
  return s;
}

// Placeholder for widget members that must be initialised before their real widget can be created.
tk::Widget none() { return tk::Widget::wrap(""); }

}  // namespace

// Everything one overwrite question needs while its window is open. The button commands capture a
// raw pointer to this object, so it is held by unique_ptr: its address stays the same when
// questions_ grows or is compacted.
struct TextEditing::Question {
  std::unique_ptr<MessageWindow> window;
  tk::Widget label = none(), yes = none(), no = none();
  tk::Command yesCommand, noCommand;
};

// The initialiser list only fills the widget members with placeholders; the body creates the real
// widgets, and the steps that write into them come after.
TextEditing::TextEditing(const tk::Widget& parent)
    : tk::Frame(parent),
      GeneralData(),
      backButton(none()),
      outputPathButton(none()),
      outputPathText(none()),
      createButton(none()),
      instantShowCheckbox(none()),
      instantShowLabel(none()),
      outputNameLabel(none()),
      outputNameText(none()),
      waitingLable(none()),
      inputText(none()),
      copyButton(none()),
      pasteButton(none()),
      configButton(none()),
      hexText(none()),
      hexButton(none()),
      pickColor(none()),
      renameButton(none()),
      recognitionButton(none()) {
  isshown = false;
  outputName.clear();
  outputPath.clear();
  renaming = false;
  renamingTurnOff = config->gvBool("renamingTurnOff");
  lightOverwriting = config->gvBool("lightOverwriting");
  instantShow.set(false);

  // ttk keeps style settings per theme, so the theme is chosen first; settings made before the
  // switch would belong to the previous theme.
  style.themeUse("alt");
  configure("-background", kBackground);
  style.configure("TCheckbutton", {{"-foreground", "#f0f0f0"}, {"-focuscolor", "#13161d"}});
  style.map("TCheckbutton", "-background", {{"!disabled", "#13161d"}});
  style.map("TCheckbutton", "-indicatorcolor", {{"!disabled", "#03060d"}});

  // Stores a callback for the editor's lifetime and hands back a reference for the widget's option
  // list. Use the reference at once: the next call may reallocate commands_ and leave it dangling.
  auto command = [this](std::function<void()> fn) -> const tk::Command& {
    commands_.emplace_back(std::move(fn));
    return commands_.back();
  };

  backButton = tk::Widget(*this, "ttk::button", "-text", "Назад", "-command",
                          command([] { changewin(true, true, false, false); }));
  backButton.place("-relx", 0.15, "-rely", 0.03, "-relwidth", 0.2, "-relheight", 0.1);
  outputPathButton = tk::Widget(*this, "ttk::button", "-text", "Конечный путь", "-command",
                                command([this] { askOutput(); }));
  outputPathButton.place("-relx", 0.65, "-rely", 0.03, "-relwidth", 0.2, "-relheight", 0.1);
  outputPathText = tk::Widget(*this, "ttk::label", "-text", kCaption + outputPath, "-justify", "center");
  outputPathText.place("-relx", 0.5, "-rely", 0.16, "-anchor", "center");
  createButton =
      tk::Widget(*this, "ttk::button", "-text", "Создать", "-command", command([this] { makeImage(); }));
  createButton.place("-relx", 0.4, "-rely", 0.03, "-relwidth", 0.2, "-relheight", 0.1);
  // The checkbox and instantShow share one Tcl variable by name, so startProcess() reads the
  // current state without a callback here.
  instantShowCheckbox = tk::Widget(*this, "ttk::checkbutton", "-variable", instantShow.name(), "-onvalue",
                                   "1", "-offvalue", "0");
  instantShowCheckbox.place("-relx", 0.1, "-rely", 0.925);
  instantShowLabel = tk::Widget(*this, "ttk::label", "-text", "Показ при завершении");
  instantShowLabel.place("-relx", 0.12, "-rely", 0.915, "-relwidth", 0.22, "-relheight", 0.05);
  outputNameLabel = tk::Widget(*this, "ttk::label", "-text", "Имя файла");
  outputNameLabel.place("-relx", 0.1, "-rely", 0.85, "-relwidth", 0.2, "-relheight", 0.05);
  outputNameText = tk::Widget(*this, "text", "-foreground", "#000000", "-background", "#b0b0b0", "-relief",
                              "solid", "-borderwidth", 1, "-wrap", "none", "-font", gameFont(10));
  outputNameText.place("-relx", 0.1, "-rely", 0.89, "-relwidth", 0.2, "-relheight", 0.03);
  waitingLable = tk::Widget(*this, "ttk::label", "-text", "");
  waitingLable.place("-relx", 0.305, "-rely", 0.89, "-relwidth", 0.5, "-relheight", 0.03);
  inputText = tk::Widget(*this, "text", "-foreground", "#ffffff", "-background", "#171717", "-relief",
                         "ridge", "-borderwidth", 1, "-font", gameFont(10), "-wrap", "word",
                         "-insertbackground", "white", "-padx", 3, "-pady", 3);
  inputText.invoke("insert", "1.0", "Hello world");
  inputText.place("-relx", 0.1, "-rely", 0.25, "-relwidth", 0.6, "-relheight", 0.6);

  copyButton = tk::Widget(*this, "ttk::button", "-text", "Copy", "-command", command([this] { copyText(); }));
  copyButton.place("-relx", 0.1, "-rely", 0.195, "-relwidth", 0.07, "-relheight", 0.05);
  pasteButton =
      tk::Widget(*this, "ttk::button", "-text", "Paste", "-command", command([this] { pasteText(); }));
  pasteButton.place("-relx", 0.63, "-rely", 0.195, "-relwidth", 0.07, "-relheight", 0.05);
  configButton = tk::Widget(*this, "ttk::button", "-text", "Конфиги", "-command",
                            command([this] { switch_to_config(); }));
  configButton.place("-relx", 0.795, "-rely", 0.195, "-relwidth", 0.1, "-relheight", 0.05);

  // Position carries meaning for tag(): 0-15 are colours matching colorArr, 16-19 are features
  // matching featuresArr in the same order, and 20 is the reset code. Reordering this list means
  // reordering those arrays too.
  colorCodes = {"§4", "§c", "§6", "§e", "§2", "§a", "§b", "§3", "§1", "§9", "§d",
                "§5", "§f", "§7", "§8", "§0", "§l", "§o", "§n", "§m", "§r"};
  // Each colour tag is named by its own hex digits, so the name alone gives the foreground.
  // Configuring all of them here lets changeChar() apply a tag by name only.
  for (int k = 0; k < 16; ++k)
    inputText.invoke("tag", "configure", colorArr[k], "-foreground", "#" + colorArr[k]);
  for (const std::string& f : featuresArr) inputText.invoke("tag", "configure", f, "-font", gameFont(10, f));

  buttonArr.clear();
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 4; ++c) {
      int k = 4 * r + c;
      // The 6 x 4 grid has 24 places for 21 codes; index 20 lands at row 5, column 0, and the rest
      // of that last row stays empty.
      if (k > 20) break;
      buttonArr.emplace_back(*this, "ttk::button");
      buttonArr.back().configure("-style", std::to_string(k) + ".TButton", "-text", colorCodes[k]);
      buttonArr.back().place("-relx", 0.73 + 0.06 * c, "-rely", 0.27 + 0.06 * r, "-relwidth", 0.05,
                             "-relheight", 0.05);
    }
  }

  hexText = tk::Widget(*this, "text", "-foreground", "#000000", "-background", "#b0b0b0", "-relief", "solid",
                       "-borderwidth", 1, "-wrap", "none", "-font", gameFont(14), "-padx", 1, "-pady", 3);
  hexText.place("-relx", 0.79, "-rely", 0.57, "-relwidth", 0.11, "-relheight", 0.05);
  // Both events are bound because a widget's own binding runs before Tk's class binding: on a key
  // press the field still holds the old text, and only the release sees the typed character.
  bindings_.push_back(
      tk::bindEvent(hexText.path(), "<KeyPress>", "", [this](const tk::Args&) { hexColoring("event"); }));
  bindings_.push_back(
      tk::bindEvent(hexText.path(), "<KeyRelease>", "", [this](const tk::Args&) { hexColoring("event"); }));
  hexButton = tk::Widget(*this, "ttk::button", "-style", "hex.TButton");
  hexButton.place("-relx", 0.91, "-rely", 0.57, "-relwidth", 0.05, "-relheight", 0.05);
  randomColor();

  pickColor = tk::Widget(*this, "ttk::button", "-text", "Выбрать цвет", "-command",
                         command([this] { customColor(); }));
  pickColor.place("-relx", 0.73, "-rely", 0.63, "-relwidth", 0.23, "-relheight", 0.05);
  renameButton =
      tk::Widget(*this, "ttk::button", "-text", "Перекраска имён", "-command", command([this] { rename(); }));
  renameButton.place("-relx", 0.73, "-rely", 0.69, "-relwidth", 0.23, "-relheight", 0.05);
  renameButton.configure("-style", "rename1.TButton");
  recognitionButton = tk::Widget(*this, "ttk::button", "-text", "Распознавание", "-command",
                                 command([this] { recognition(); }));
  recognitionButton.place("-relx", 0.73, "-rely", 0.75, "-relwidth", 0.23, "-relheight", 0.08);

  // Commands are attached once the vector is complete and capture the index, not a reference,
  // which vector growth would have invalidated. The code is read from the button's label at the
  // moment of the click.
  for (std::size_t k = 0; k < buttonArr.size(); ++k)
    buttonArr[k].configure("-command", command([this, k] { tag(buttonArr[k].cget("-text")); }));

  // Needs the path label and the name field to exist, since it writes into both.
  setStorageData();
  // Set last, so a posted status text finds a fully built editor.
  g_editor = this;
}

TextEditing::~TextEditing() {
  // Joining comes first because the timing worker calls a method on this object. Status texts
  // still queued afterwards find g_editor null and are dropped.
  joinWorkers();
  questions_.clear();
  // The comparison keeps a later editor registered if one has taken over the pointer.
  if (g_editor == this) g_editor = nullptr;
}

// --- navigation and settings -----------------------------------------------------------------

void TextEditing::recognition() { changewin(false, true, false, true); }

void TextEditing::switch_to_config() {
  // The configuration screen is refreshed before it is brought up, so it opens with current
  // values.
  root->CE->checkFileValidity();
  root->CE->updateInfo();
  root->CE->updateVals();
  changewin(false, true, true, false);
}

void TextEditing::updateValues() {
  // The constructor reads these two settings once; a change made elsewhere reaches the editor only
  // through this call.
  renamingTurnOff = config->gvBool("renamingTurnOff");
  lightOverwriting = config->gvBool("lightOverwriting");
}

void TextEditing::showSelf() { toggleFrame(*this, isshown); }

// --- output directory and file name ----------------------------------------------------------

void TextEditing::setStorageData() {
  if (config->gvBool("useLatestOutputPath")) {
    outputPath = storage_file->gv("latestOutputPath");
    // The last character goes whole: a byte less would leave a broken letter in the label.
    std::string shown = firstChars(outputPath, charCount(outputPath) - (outputPath.empty() ? 0 : 1));
    std::string form = editor::directoryDisplayForm(shown);
    // A lone "/" is what remains when there is no directory to show, so the label is left blank.
    if (form == "/") form.clear();
    outputPathText.configure("-text", fitToLabel(form));
  }
  if (config->gvBool("useLatestName"))
    outputNameText.invoke("replace", "1.0", "end", storage_file->gv("latestName"));
}

void TextEditing::askOutput() {
  std::string chosen = tk::dialogs().chooseDirectory();
  // A cancelled dialog returns an empty string and keeps the previous directory; the label is
  // redrawn either way.
  if (!chosen.empty()) outputPath = editor::directoryDisplayForm(chosen);
  outputPathText.configure("-text", fitToLabel(kCaption + outputPath));
  outputPath = withoutLineBreaks(outputPath);
  std::cout << outputPath << std::endl;
}

// --- clipboard -------------------------------------------------------------------------------

void TextEditing::copyText() {
  std::string text = inputText.invoke("get", "1.0", "end");
  // No clipboard holds a NUL: X11's drops it, Windows' text would end there.
  std::erase(text, '\0');
  tk::call("clipboard", "clear");
  tk::call("clipboard", "append", "--", text);
}

void TextEditing::pasteText() {
  std::string text;
  try {
    text = tk::clipboardText();
  } catch (const tk::Error& e) {
    // No text on the clipboard (empty, or only other formats) empties the editor; any other
    // failure, such as an owner that never answers, ends the paste with the text unchanged.
    if (std::string_view(e.what()).find("selection doesn't exist") == std::string_view::npos) throw;
  }
  replaceText(text);
}

void TextEditing::replaceText(const std::string& text) {
  // Tk's replace inserts plain characters here, with no tag list. The tags table still describes
  // the former text until the next retagging().
  inputText.invoke("replace", "1.0", "end", text);
}

// --- palette and colours ---------------------------------------------------------------------

void TextEditing::rename() {
  renaming = !renaming;
  renameButton.configure("-style", renaming ? "rename2.TButton" : "rename1.TButton");
}

void TextEditing::randomColor() {
  // Static, so the generator is seeded once and continues its sequence on later calls.
  static std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<int> channel(0, 255);
  int r = channel(rng), g = channel(rng), b = channel(rng);
  hexText.invoke("replace", "1.0", "end", editor::hexDigits(r, g, b));
  // Called by hand because replacing the text from code raises no key event.
  hexColoring("");
}

void TextEditing::customColor() {
  std::string chosen = tk::dialogs().chooseColor();
  // Must precede substr(1), which throws on an empty string. A chosen "#ff8000" becomes "ff8000",
  // the form hexColoring() expects.
  if (chosen.empty()) return;
  hexText.invoke("replace", "1.0", "end", chosen.substr(1));
  hexColoring("");
}

void TextEditing::hexColoring(const std::string& /*event*/) {
  std::string text = hexText.invoke("get", "1.0", "end");
  // Tk's "end" includes the newline it keeps after the text, so six typed digits read back as
  // seven characters. A half-typed colour returns here and the button keeps its last valid one.
  if (charCount(text) != 7) return;
  std::string colour = firstChars(text, 6);
  try {
    auto rgb = editor::parseColorText(colour);
    // Thrown only to reach the handler below, so an unparsable colour and a toolkit error end
    // alike. Parsing comes before any style change, so bad text leaves the button as it was.
    if (!rgb) throw tk::Error("not a colour text");
    std::string hover = editor::hoverColor(*rgb);
    for (const char* option : {"-background", "-foreground", "-focuscolor"})
      style.map("hex.TButton", option, {{"!active", "#" + colour}, {"active", "#" + hover}});
    hexButton.configure("-style", "hex.TButton", "-text", colour);
    // Created once and reused, since this method runs on every key event. The colour is read from
    // the label at click time, so one command serves every colour.
    if (hexCommand_.empty()) hexCommand_ = tk::Command([this] { tag(hexButton.cget("-text")); });
    hexButton.configure("-command", hexCommand_);
  } catch (const tk::Error&) {
    std::cout << "error" << std::endl;
  }
}

// --- tag table and formatting ----------------------------------------------------------------

void TextEditing::retagging() {
  // layout_ and tags must come from the same text: changeChar() takes columns from layout_ for
  // cells its callers found through tags.
  layout_ = editor::TextLayout::fromText(inputText.invoke("get", "1.0", "end"));
  std::vector<editor::TagRanges> ranges;
  auto add = [&](const std::string& name, bool feature) {
    // "tag ranges" returns a flat list of alternating start and end indices, empty for a tag not
    // in use.
    ranges.push_back(
        {name, feature, editor::rangesFromIndices(tk::splitList(inputText.invoke("tag", "ranges", name)))});
  };
  for (int k = 0; k < 16; ++k) add(colorArr[k], false);
  for (const std::string& f : featuresArr) add(f, true);
  // Custom colours are found only through customTags; a tag configured on the widget but absent
  // from that list would be lost from the rebuilt table.
  for (const std::string& c : customTags) add(c, false);
  tags = editor::retag(layout_, ranges);
}

std::string TextEditing::charIndex(int y, int col) const {
  // Tk's "line.column" form, with lines counted from 1 and columns from 0.
  return std::to_string(y) + "." + std::to_string(col);
}

editor::TextRange TextEditing::selection() const {
  // Tk raises an error for sel.first when nothing is selected, and tag() relies on that tk::Error
  // to end a command early. sel.last is the position just after the last selected character.
  auto first = editor::parseIndex(inputText.invoke("index", "sel.first"));
  auto last = editor::parseIndex(inputText.invoke("index", "sel.last"));
  if (!first || !last) throw tk::Error("bad selection index");
  return {first->first, first->second, last->first, last->second};
}

void TextEditing::changeChar(int y, int x, const std::string& oldTag, const std::string& newTag) {
  const editor::CharCell& cell = layout_.lines.at(y - 1).cells.at(x);
  std::string from = charIndex(y, cell.col), to = charIndex(y, cell.col + cell.width);
  // Removing before adding matters when both names are equal: in the opposite order, reapplying a
  // colour would strip it. The tags table isn't updated here.
  if (!oldTag.empty()) inputText.invoke("tag", "remove", oldTag, from, to);
  if (!newTag.empty()) inputText.invoke("tag", "add", newTag, from, to);
}

void TextEditing::tag(const std::string& code) {
  try {
    if (code != kSkip && !renaming) selection();  // nothing selected: the call ends here
    retagging();

    static const std::vector<std::string> featureCodes = {"§l", "§o", "§n", "§m"};
    bool featureCode = std::find(featureCodes.begin(), featureCodes.end(), code) != featureCodes.end();
    // Walks the selected cells line by line. Both end lines are included, and selectionCells()
    // turns the selection's columns into a half-open cell range for each.
    auto eachSelected = [&](auto&& fn) {
      editor::TextRange sel = selection();
      for (int y = sel.ystart; y <= sel.yend; ++y) {
        auto [s, e] = editor::selectionCells(layout_, sel, y);
        for (int x = s; x < e; ++x) fn(y, x);
      }
    };

    if (featureCode && !renaming) {
      // The position in featureCodes is also the position in featuresArr, so "§n", third in the
      // list, picks featuresArr[2]. Only the feature slot changes; the colour stays.
      std::string f =
          featuresArr[std::find(featureCodes.begin(), featureCodes.end(), code) - featureCodes.begin()];
      eachSelected([&](int y, int x) { changeChar(y, x, tags[y - 1][x].feature, f); });
    } else if ((code != "§r" && code != kSkip) || (code == "§r" && renaming)) {
      std::string color;
      // Palette codes have two characters, so six can only be the hex text from the colour button.
      // Its tag is configured on first use and then reused.
      if (charCount(code) == 6) {
        color = code;
        if (std::find(customTags.begin(), customTags.end(), code) == customTags.end()) {
          inputText.invoke("tag", "configure", code, "-foreground", "#" + code);
          customTags.push_back(code);
        }
      } else {
        auto it = std::find(colorCodes.begin(), colorCodes.end(), code);
        // A code outside the palette changes nothing.
        if (it == colorCodes.end()) return;
        int k = static_cast<int>(it - colorCodes.begin());
        // Indices 16-19 get here only in renaming mode, as the branch above takes feature codes
        // otherwise. Index 20, the reset code, leaves color empty, which below means removing the
        // feature.
        if (k < 16)
          color = colorArr[k];
        else if (k < 20)
          color = featuresArr[k - 16];
      }
      if (renaming) {
        // Chooses which slot of each name character is replaced: features and the reset act on the
        // feature, everything else on the colour.
        bool featureSlot =
            color.empty() || std::find(featuresArr.begin(), featuresArr.end(), color) != featuresArr.end();
        for (std::size_t r = 0; r < tags.size(); ++r) {
          // Renaming ignores the selection and goes through the whole text, recolouring the
          // leading name cells of each line that has one.
          auto name = editor::speakerNameLength(tags[r]);
          if (!name) continue;
          int y = static_cast<int>(r) + 1;
          for (int x = 0; x < *name; ++x) {
            TagCell& cell = tags[r][x];
            changeChar(y, x, featureSlot ? cell.feature : cell.color, color);
            if (color.empty()) cell.feature.clear();
          }
        }
        // renaming is true in this branch, so the toggle switches the mode off after a single use.
        if (renamingTurnOff) rename();
      } else {
        eachSelected([&](int y, int x) { changeChar(y, x, tags[y - 1][x].color, color); });
      }
    } else if (code == "§r") {
      // Outside renaming mode the reset removes features only; colours remain, and cells without a
      // feature are skipped.
      eachSelected([&](int y, int x) {
        TagCell& cell = tags[y - 1][x];
        if (cell.feature.empty()) return;
        changeChar(y, x, cell.feature, "");
        cell.feature.clear();
      });
    }
  } catch (const tk::Error&) {
    // A toolkit error ends the command silently; changes made so far stay.
  }
}

// --- image request ---------------------------------------------------------------------------

void TextEditing::setStatus(const std::string& text) {
  waitingLable.configure("-text", text);
  // The observer is told after the label has changed, so it can already read the new text there.
  if (statusObserver) statusObserver(text);
}

void TextEditing::postStatus(const std::string& text) {
  // The text is copied into the job, and g_editor is tested when the job runs on the UI thread,
  // not when it is posted: the editor may have gone in between.
  tk::post([text] {
    if (g_editor) g_editor->setStatus(text);
  });
}

void TextEditing::makeImage() {
  outputName = editor::cutFileName(outputNameText.invoke("get", "1.0", "end"));
  std::string inputfile = root->MW->inputfile;
  // Without a name, a directory or an input picture the request ends with no message.
  if (outputName.empty() || outputPath.empty() || inputfile.empty()) return;
  // Brings the tags table up to date with edits made since the last formatting command; kSkip
  // passes through every branch of tag() untouched.
  tag(kSkip);
  editor::fillWhite(tags);
  // No separator is added, so outputPath has to end with one: "/out/" and "chat" give
  // "/out/chat.png".
  std::string output = outputPath + outputName + ".png";
  std::cout << output << std::endl;
  std::error_code ec;
  // This overload reports failure through ec instead of throwing and then returns false, so a path
  // that can't be examined raises no question.
  if (std::filesystem::is_regular_file(platform::toFsPath(output), ec) && !lightOverwriting) {
    // Closed questions are discarded here rather than in their own button commands, which would
    // destroy the command while it is running.
    std::erase_if(questions_, [](const auto& q) { return !q->window->exists(); });
    auto q = std::make_unique<Question>();
    Question* question = q.get();
    q->window = std::make_unique<MessageWindow>(*this);
    q->window->title("Подтверждение");
    q->label = tk::Widget(*q->window, "ttk::label", "-text", "Такой файл уже существует. Перезаписать?");
    q->label.place("-relx", 0.5, "-rely", 0.1, "-anchor", "n");
    q->yesCommand =
        tk::Command([this, inputfile, question] { startAndKill(inputfile, question->window.get()); });
    q->yes = tk::Widget(*q->window, "ttk::button", "-text", "Перезаписываем", "-command", q->yesCommand);
    q->yes.place("-relx", 0.05, "-rely", 0.7, "-relwidth", 0.4, "-relheight", 0.2);
    q->noCommand = tk::Command([question] { question->window->destroy(); });
    q->no = tk::Widget(*q->window, "ttk::button", "-text", "Нет, постойте", "-command", q->noCommand);
    q->no.place("-relx", 0.55, "-rely", 0.7, "-relwidth", 0.4, "-relheight", 0.2);
    questions_.push_back(std::move(q));
    return;
  }
  startProcess(inputfile);
}

void TextEditing::startAndKill(const std::string& inputfile, MessageWindow* window) {
  // The request is started before the window goes, because this runs inside the command of that
  // window's own button.
  startProcess(inputfile);
  window->destroy();
}

void TextEditing::startProcess(const std::string& inputfile) {
  // Each request gets its own event, shared with both workers, so replacing ev1 with a newer one
  // doesn't disturb a request still running.
  auto event1 = std::make_shared<CompletionEvent>();
  ev1 = event1;
  // Formatting changed while an overwrite question was open leaves uncoloured cells again.
  TagTable table = tags;
  editor::fillWhite(table);
  // Read before the workers start: this is a Tcl variable, and an interpreter belongs to the
  // thread that created it.
  bool show = instantShow.get();
  startWorker([this, event1] { loading(event1); });
  // mutable lets the table be moved out instead of copied again. That makes the body good for one
  // run only, which is how startWorker() uses it.
  startWorker([table = std::move(table), inputfile, path = outputPath, name = outputName, show,
               event1]() mutable { make(std::move(table), inputfile, path, name, show, event1); });
}

void TextEditing::loading(std::shared_ptr<CompletionEvent> event1) {
  // A steady clock keeps the reported duration right if the system time is adjusted during
  // rendering.
  auto start = std::chrono::steady_clock::now();
  postStatus("Создание...");
  // Blocks this worker, not the UI, until the render worker's event is completed.
  event1->wait();
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  postStatus("Создалось за " + formatSeconds(elapsed.count()) + "с");
  // A failed render's text came with the event; posted only now, it lands behind this one.
  event1->reported();
}

void make(TagTable tags, std::string imageInput, std::string outputPath, std::string outputName,
          bool instantShow, std::shared_ptr<CompletionEvent> event) {
  TextEditing::postStatus("Создание...");
  try {
    IC->make(tags, imageInput, outputPath, outputName, instantShow, *event);
  } catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
    event->fail([] { TextEditing::postStatus(kFailedText); });
  }
}

// --- workers ---------------------------------------------------------------------------------

void TextEditing::startWorker(std::function<void()> body) {
  // Called before the lock is taken, because pruneWorkers() locks the same non-recursive mutex.
  pruneWorkers();
  // Shared between the thread and its Worker entry, so the flag stays at a fixed address while
  // entries move inside the vector.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(workersMutex_);
  workers_.push_back({std::thread([body = std::move(body), done] {
                        body();
                        // Set after the body has returned, so a join made on seeing it waits only
                        // for the thread's last moments.
                        done->store(true);
                      }),
                      done});
}

void TextEditing::pruneWorkers() {
  std::lock_guard lock(workersMutex_);
  // Joins finished threads as it selects them. The join has to come first: destroying or assigning
  // over a std::thread that is still joinable terminates the program.
  std::erase_if(workers_, [](Worker& w) {
    if (!w.done->load()) return false;
    w.thread.join();
    return true;
  });
}

void TextEditing::joinWorkers() {
  std::vector<Worker> all;
  {
    std::lock_guard lock(workersMutex_);
    // The list is taken under the lock but joined outside it, so the mutex isn't held during a
    // long render. Workers started after the swap are not waited for.
    all.swap(workers_);
  }
  for (Worker& w : all) w.thread.join();
}

std::vector<MessageWindow*> TextEditing::openQuestions() {
  // Closed windows are dropped first. The returned pointers don't own anything and last until
  // their question is discarded by a later call here, by makeImage() or by the destructor.
  std::erase_if(questions_, [](const auto& q) { return !q->window->exists(); });
  std::vector<MessageWindow*> out;
  for (const auto& q : questions_) out.push_back(q->window.get());
  return out;
}

}  // namespace qs
