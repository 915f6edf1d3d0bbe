// The portable Windows archive as a player gets it (QS_PACKAGE_ZIP names it; tools/test.sh
// makes it and passes it): what it holds, and the unzipped program under Wine, started from a
// fresh folder whose path holds Cyrillic letters and a space. The same clicks through the real
// window drive the Linux build and the unzipped program: each screenshot is chosen, chat text
// pasted, the image made and then read back with "Распознать"; both programs must make the same
// PNG bytes and read back text of the same accuracy, end with status 0 and leave no temporary
// files. The window is driven from outside, with XTest and the X clipboard (xclip), which Wine
// shares with Windows programs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "imageio/image.h"
#include "program_run.h"
#include "recognition/game_shots.h"
#include "recognition/prepare.h"
#include "scratch_dir.h"
#include "settings/config.h"

// Last: Xlib's macros clash with the test framework.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace qs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readFile;
using testing::writeFile;

constexpr const char* kTitle = "Quillsnap " QS_VERSION " by Tovrik";
constexpr const char* kFolder = "quillsnap-" QS_VERSION;
constexpr const char* kWine = "/usr/lib/wine/wine64";

fs::path packageZip() {
  const char* zip = std::getenv("QS_PACKAGE_ZIP");
  return zip ? fs::path(zip) : fs::path();
}

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; its standard output, and its exit status in `status`.
std::string shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, got);
  const int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// The path as a Windows program under Wine names it: the build machine's files are on drive Z:.
std::string winePath(const fs::path& p) {
  std::string s = "Z:" + p.string();
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// Text without carriage returns and without white space at its end: what the clipboard gives back
// from either system.
std::string normalised(std::string s) {
  std::erase(s, '\r');
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// The files below `dir`, as paths relative to it.
std::set<std::string> filesBelow(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory()) names.insert(fs::relative(it->path(), dir).string());
  }
  return names;
}

std::string clipboard() { return shell("timeout 10 xclip -selection clipboard -o 2>/dev/null"); }

// The X clipboard, set by an xclip that serves it until another client takes it over. It is used
// once it answers: a program that owned the clipboard before has then been told it lost it.
void setClipboard(const std::string& text) {
  FILE* p = ::popen("xclip -selection clipboard -i >/dev/null 2>&1", "w");
  ASSERT_NE(p, nullptr);
  std::fwrite(text.data(), 1, text.size(), p);
  ASSERT_EQ(::pclose(p), 0);
  ASSERT_TRUE(waitFor([&] { return clipboard() == text; }, 10s));
}

struct Shot {
  std::string text;     // the chat pasted into the editor
  fs::path screenshot;  // the picture chosen on the start frame
  fs::path image;       // the PNG the program made
  std::string read;     // the text "Распознать" put back into the editor
};

// The clicks and keys of one player's session, sent with XTest to the program's window.
class Driver {
 public:
  Driver(Display* dpy, Window window, std::function<std::string(const fs::path&)> pathForDialog)
      : dpy_(dpy), window_(window), pathForDialog_(std::move(pathForDialog)) {}

  // Start frame to image and back for each shot; output images are renamed after each one.
  void run(std::vector<Shot>& shots, const fs::path& output) {
    for (std::size_t i = 0; i < shots.size(); ++i) {
      Shot& shot = shots[i];
      ASSERT_NO_FATAL_FAILURE(shown(Frame::Start));
      click(0.5, 0.7);  // "Выбрать исходный файл"
      ASSERT_NO_FATAL_FAILURE(answerFileDialog(shot.screenshot));
      ASSERT_NO_FATAL_FAILURE(shown(Frame::Start));
      click(0.5, 0.15);  // "Начать"
      ASSERT_NO_FATAL_FAILURE(shown(Frame::Editor));
      ASSERT_NO_FATAL_FAILURE(pasteIntoEditor(shot.text));

      const fs::path made = output / "shot.png";
      fs::remove(made);
      click(0.5, 0.08);  // "Создать"
      ASSERT_TRUE(waitFor([&] { return fs::exists(made); }, 60s)) << "no image made for shot " << i;
      shot.image = output / ("shot" + std::to_string(i) + ".png");
      fs::rename(made, shot.image);

      // Recognition replaces the editor's text: a placeholder shows when it has.
      ASSERT_NO_FATAL_FAILURE(pasteIntoEditor("-"));
      click(0.845, 0.79);  // "Распознавание"
      ASSERT_NO_FATAL_FAILURE(shown(Frame::Recognition));
      click(0.5, 0.5);  // "Выбрать скриншот с текстом"
      ASSERT_NO_FATAL_FAILURE(answerFileDialog(shot.image));
      ASSERT_NO_FATAL_FAILURE(shown(Frame::Recognition));
      click(0.5, 0.85);  // "Распознать"
      click(0.5, 0.15);  // "Назад" to the editor
      ASSERT_NO_FATAL_FAILURE(shown(Frame::Editor));
      ASSERT_TRUE(waitFor(
          [&] {
            shot.read = editorText();
            return shot.read != "-";
          },
          120s))
          << "nothing recognised in shot " << i;
      click(0.25, 0.08);  // editor: "Назад" to the start frame
    }
    ASSERT_NO_FATAL_FAILURE(shown(Frame::Start));
  }

 private:
  void settle() { std::this_thread::sleep_for(300ms); }

  // A left click at a point given as fractions of the window's width and height.
  void click(double relx, double rely) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy_, window_, &a);
    pointAt(window_, static_cast<int>(relx * a.width), static_cast<int>(rely * a.height));
    // As a hand does: the pointer rests before the press, the button a moment down. Wine drops a
    // press that comes with the motion.
    std::this_thread::sleep_for(100ms);
    XTestFakeButtonEvent(dpy_, 1, True, 0);
    XSync(dpy_, False);
    std::this_thread::sleep_for(50ms);
    XTestFakeButtonEvent(dpy_, 1, False, 0);
    XSync(dpy_, False);
    settle();
  }

  void pointAt(Window w, int x, int y) {
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(dpy_, -1, rx, ry, 0);
    XSync(dpy_, False);
  }

  void key(const char* name, bool ctrl = false) {
    const KeyCode control = XKeysymToKeycode(dpy_, XStringToKeysym("Control_L"));
    const KeyCode code = XKeysymToKeycode(dpy_, XStringToKeysym(name));
    auto send = [&](KeyCode k, bool down) {
      XTestFakeKeyEvent(dpy_, k, down, 0);
      XSync(dpy_, False);
      std::this_thread::sleep_for(50ms);
    };
    if (ctrl) send(control, true);
    send(code, true);
    send(code, false);
    if (ctrl) send(control, false);
    settle();
  }

  // The frames, told apart by what is drawn where their buttons are: a click made while the
  // program still builds a frame would land on the one before it.
  enum class Frame { Start, Editor, Recognition };
  void shown(Frame frame) {
    auto button = [&](double relx, double rely) { return pixel(relx, rely) != kBackground; };
    ASSERT_TRUE(waitFor(
        [&] {
          switch (frame) {
            case Frame::Start:  // "Выбрать исходный файл" below the middle, nothing in it
              return button(0.37, 0.7) && !button(0.37, 0.5);
            case Frame::Recognition:  // "Выбрать скриншот с текстом" in the middle
              return button(0.37, 0.5) && !button(0.37, 0.7);
            case Frame::Editor: {  // the red "§4" of the palette
              const unsigned long red = pixel(0.735, 0.275);
              return (red >> 16) > 150 && ((red >> 8) & 0xff) < 60 && (red & 0xff) < 60;
            }
          }
          return false;
        },
        30s))
        << "frame " << static_cast<int>(frame) << " not shown";
    settle();
  }

  // The colour of the window at a point, as 0xRRGGBB.
  unsigned long pixel(double relx, double rely) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy_, window_, &a);
    XImage* image = XGetImage(dpy_, window_, static_cast<int>(relx * a.width),
                              static_cast<int>(rely * a.height), 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p & 0xffffff;
  }
  static constexpr unsigned long kBackground = 0x13161d;

  // The editor's "Paste" replaces its text with the clipboard's; "Copy" shows that it did. A
  // press that the clipboard's owner change keeps from taking effect is repeated.
  void pasteIntoEditor(const std::string& text) {
    ASSERT_NO_FATAL_FAILURE(setClipboard(text));
    for (int attempt = 0; attempt < 5; ++attempt) {
      click(0.665, 0.22);  // "Paste"
      if (editorText() == text) return;
      ASSERT_NO_FATAL_FAILURE(setClipboard(text));
    }
    FAIL() << "the editor does not take the pasted text";
  }

  // What "Copy" puts on the clipboard, once it has.
  std::string editorText() {
    const std::string none = "(nothing copied)";
    setClipboard(none);
    std::string text = none;
    for (int attempt = 0; attempt < 5 && text == none; ++attempt) {
      click(0.135, 0.22);  // "Copy"
      waitFor([&] { return (text = normalised(clipboard())) != none; }, 2s);
    }
    return text;
  }

  // The open dialog (the toolkit's own on Linux, Windows' under Wine): the path is pasted into
  // its file name field, which has the focus, and accepted with Return.
  void answerFileDialog(const fs::path& file) {
    Window dialog = 0;
    ASSERT_TRUE(waitFor(
        [&] {
          auto found = testing::findShownWindow(dpy_, "Open");
          if (found) dialog = *found;
          return found.has_value();
        },
        30s))
        << "no file dialog";
    // The dialog is placed after it shows: it is used once it stays in place.
    int x = -1, y = -1;
    ASSERT_TRUE(waitFor(
        [&] {
          settle();
          int rx = 0, ry = 0;
          Window child = 0;
          XTranslateCoordinates(dpy_, dialog, DefaultRootWindow(dpy_), 0, 0, &rx, &ry, &child);
          const bool still = rx == x && ry == y;
          x = rx;
          y = ry;
          return still;
        },
        10s));
    // The keyboard focus goes to it, as a window manager gives it to a new window.
    XWindowAttributes a{};
    XGetWindowAttributes(dpy_, dialog, &a);
    pointAt(dialog, a.width / 2, a.height / 3);
    XSetInputFocus(dpy_, dialog, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
    settle();
    setClipboard(pathForDialog_(file));
    key("v", true);
    key("Return");
    ASSERT_TRUE(waitFor([&] { return !testing::findShownWindow(dpy_, "Open"); }, 30s)) << "dialog stays open";
  }

  Display* dpy_;
  Window window_;
  std::function<std::string(const fs::path&)> pathForDialog_;
};

// Settings for the session: the output folder and file name come from the last-used values,
// and the same name is overwritten without a question.
void prepareSettings(const fs::path& folder, const std::string& outputDir) {
  std::string config = kDefaultConfigText;
  for (const char* key : {"useLatestOutputPath", "useLatestName", "lightOverwriting"}) {
    const std::string from = std::string(key) + "=False";
    config.replace(config.find(from), from.size(), std::string(key) + "=True");
  }
  writeFile(folder / "data/config.txt", config);
  writeFile(folder / "data/storage.txt",
            "latestInputPath=\r\nlatestOutputPath=" + outputDir + "\r\nlatestName=shot\r\n");
}

const std::vector<std::string> kChats = {
    "Mira_07: кто-нибудь видел мою лошадь?\n[Стража] Torvald: ворота закрываются на закате\n"
    "Олег: у меня осталось 14 стрел\nFinn: встречаемся у моста в 8",
    "Кузнец: заказ готов, заберите до вечера\nLena_K: спасибо! иду\n"
    "[Совет] Ива: собрание завтра в ратуше\nBram: принесу 3 факела и хлеб",
};

// The scene each chat is drawn on.
const std::vector<std::string> kScenes = {"day sky", "stone"};

const shots::Scene& scene(const std::string& name) {
  for (const auto& s : shots::scenes())
    if (s.name == name) return s;
  return shots::scenes().front();
}

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    zip_ = packageZip();
    if (zip_.empty()) GTEST_SKIP() << "QS_PACKAGE_ZIP names no archive (tools/test.sh makes one)";
    ASSERT_TRUE(fs::is_regular_file(zip_)) << zip_;
  }

  // The archive's entries, in their order.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    std::string list = shell("unzip -Z1 " + quoted(zip_.string()));
    for (std::size_t at = 0, end; (end = list.find('\n', at)) != std::string::npos; at = end + 1)
      names.push_back(list.substr(at, end - at));
    return names;
  }

  fs::path zip_;
};

TEST_F(Package, HoldsTheProgramItsFilesAndEveryLicenceInOneFolder) {
  EXPECT_EQ(zip_.filename().string(), std::string(kFolder) + "-win64.zip");
  const std::vector<std::string> names = entries();
  ASSERT_FALSE(names.empty());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << "entries in a fixed order";

  const std::string top = std::string(kFolder) + "/";
  std::set<std::string> inside;
  for (const auto& n : names) {
    ASSERT_EQ(n.rfind(top, 0), 0u) << n;
    inside.insert(n.substr(top.size()));
  }
  // data/ holds exactly the repository's shipped files; the settings files are made at the
  // first start.
  std::set<std::string> data;
  for (const auto& n : inside)
    if (n.rfind("data/", 0) == 0) data.insert(n);
  std::set<std::string> shipped;
  for (const auto& n : filesBelow(testing::sourceDir() / "data"))
    if (n != "config.txt" && n != "storage.txt") shipped.insert("data/" + n);
  EXPECT_EQ(data, shipped);

  for (const char* needed : {"quillsnap.exe", "Tesseract-OCR/tesseract.exe", "tcl/init.tcl",
                             "tcl/encoding/cp1251.enc", "tk/tk.tcl", "tk/ttk/ttk.tcl", "licenses/README.txt"})
    EXPECT_TRUE(inside.count(needed)) << needed;
  for (const char* component : {"tcl8.6", "tk8.6", "freetype", "libpng1.6", "zlib", "libjpeg-turbo",
                                "libdeflate", "tesseract", "leptonlib", "tiff", "mingw-w64", "gcc"}) {
    const std::string folder = std::string("licenses/") + component + "/";
    EXPECT_TRUE(std::any_of(inside.begin(), inside.end(),
                            [&](const std::string& n) { return n.rfind(folder, 0) == 0; }))
        << "no licence of " << component;
  }
  // Nothing else: no libraries, headers or build files of the build machine, no DLL that the
  // executables would need beside them.
  for (const auto& n : inside) {
    const bool known = n == "quillsnap.exe" || n == "Tesseract-OCR/tesseract.exe" ||
                       n.rfind("data/", 0) == 0 || n.rfind("tcl/", 0) == 0 || n.rfind("tk/", 0) == 0 ||
                       n.rfind("licenses/", 0) == 0;
    EXPECT_TRUE(known) << n;
    const std::string ext = fs::path(n).extension().string();
    for (const char* foreign : {".a", ".h", ".c", ".pc", ".cmake", ".dll", ".lib", ".sh"})
      EXPECT_NE(ext, foreign) << n;
  }
}

TEST_F(Package, ExecutablesNeedOnlyWindowsOwnLibraries) {
  // No DLL of the compiler's runtime (winpthread, libgcc, libstdc++) or of a library: each is
  // linked in, so the two executables run from a bare folder.
  const std::set<std::string> system = {"advapi32.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll",
                                        "imm32.dll",    "kernel32.dll", "msvcrt.dll",   "netapi32.dll",
                                        "ole32.dll",    "oleaut32.dll", "shell32.dll",  "user32.dll",
                                        "userenv.dll",  "ws2_32.dll"};
  testing::ScratchDir scratch(false);
  for (const char* exe : {"quillsnap.exe", "Tesseract-OCR/tesseract.exe"}) {
    SCOPED_TRACE(exe);
    int status = -1;
    shell("unzip -q -j " + quoted(zip_.string()) + " " + quoted(std::string(kFolder) + "/" + exe), &status);
    ASSERT_EQ(status, 0);
    const std::string headers =
        shell("x86_64-w64-mingw32-objdump -p " + quoted(fs::path(exe).filename().string()), &status);
    ASSERT_EQ(status, 0);
    std::set<std::string> dlls;
    for (std::size_t at = headers.find("DLL Name: "); at != std::string::npos;
         at = headers.find("DLL Name: ", at + 1)) {
      std::string name = headers.substr(at + 10, headers.find('\n', at) - at - 10);
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      dlls.insert(name);
    }
    EXPECT_TRUE(dlls.count("kernel32.dll")) << headers;
    for (const auto& dll : dlls) EXPECT_TRUE(system.count(dll)) << dll;
    // The linker writes no time stamp, and no folder of the build machine is written into the
    // program: the same sources give the same bytes wherever they are built.
    EXPECT_NE(headers.find("Time/Date\t\tThu Jan  1 00:00:00 1970"), std::string::npos);
    const std::string bytes = testing::readFile(fs::path(exe).filename());
    for (const std::string& local : {testing::sourceDir().string(), std::string("quillsnap-win/deps-"),
                                     std::string("quillsnap-win/build-")}) {
      EXPECT_EQ(bytes.find(local), std::string::npos) << local;
    }
    // The program opens no console window; the engine is started without one.
    if (std::string(exe) == "quillsnap.exe") {
      EXPECT_NE(headers.find("(Windows GUI)"), std::string::npos);
    }
  }
}

class UnzippedPackage : public Package {
 protected:
  void SetUp() override {
    Package::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    folder_ = scratch_.path() / "Игры и программы" / "Квиллснап";
    fs::create_directories(folder_);
    int status = -1;
    shell("unzip -q " + quoted(zip_.string()) + " -d " + quoted(folder_.string()), &status);
    ASSERT_EQ(status, 0);
    folder_ /= kFolder;
    ASSERT_TRUE(fs::exists(folder_ / "quillsnap.exe"));

    // A fresh Wine prefix of the test's own: a player's machine that has never seen the program.
    prefix_ = scratch_.path() / "wine";
    setenv("WINEPREFIX", prefix_.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d", 1);
    // English dialogs, found by their title "Open", in both programs.
    setenv("LC_ALL", "C.UTF-8", 1);
    // The program must find its own tcl/ and tk/ folders, not a build's.
    unsetenv("TCL_LIBRARY");
    unsetenv("TK_LIBRARY");
    shell(std::string(kWine) + " wineboot -i >/dev/null 2>&1", &status);
    ASSERT_EQ(status, 0);
    // A running server keeps each later start quick.
    shell("/usr/lib/wine/wineserver -p");
  }
  void TearDown() override {
    if (!prefix_.empty()) shell("/usr/lib/wine/wineserver -k 2>/dev/null");
  }

  // Where Windows programs under this prefix keep their temporary files (GetTempPathW's %TEMP%).
  fs::path tempFolder() const {
    const std::string temp = normalised(shell(std::string(kWine) + " cmd /c echo %TEMP%"));
    return normalised(shell(std::string(kWine) + " winepath -u " + quoted(temp)));
  }

  testing::ScratchDir scratch_{false};
  fs::path folder_, prefix_;
};

TEST_F(UnzippedPackage, TheMainRoadAndRecognitionGiveWhatTheLinuxBuildGives) {
  // The same shots for both programs.
  auto shotsIn = [&](const fs::path& dir) {
    fs::create_directories(dir);
    std::vector<Shot> shots;
    for (std::size_t i = 0; i < kChats.size(); ++i) {
      Shot s;
      s.text = kChats[i];
      s.screenshot = dir / ("скриншот " + std::to_string(i) + ".png");
      writePng(s.screenshot.string(),
               shots::makeScene(scene(kScenes[i]), 17 + static_cast<std::uint32_t>(i)));
      shots.push_back(s);
    }
    return shots;
  };

  // The Linux build, in a copy of the repository's data/.
  const fs::path linuxFolder = scratch_.path() / "linux";
  fs::create_directories(linuxFolder / "data");
  fs::copy(testing::sourceDir() / "data", linuxFolder / "data", fs::copy_options::recursive);
  fs::remove(linuxFolder / "data/config.txt");
  fs::remove(linuxFolder / "data/storage.txt");
  std::vector<Shot> linuxShots = shotsIn(linuxFolder / "shots");
  const fs::path linuxOutput = linuxFolder / "made";
  fs::create_directories(linuxOutput);
  prepareSettings(linuxFolder, linuxOutput.string() + "/");
  fs::current_path(linuxFolder);
  const testing::ProgramRun linuxRun = testing::runProgram(
      QS_EXE, kTitle, true,
      [&](void* dpy, std::uintptr_t w) {
        Driver(static_cast<Display*>(dpy), w, [](const fs::path& p) {
          return p.string();
        }).run(linuxShots, linuxOutput);
      },
      300);
  ASSERT_EQ(linuxRun.status, 0) << linuxRun.out << linuxRun.err;
  ASSERT_FALSE(HasFatalFailure());

  // The bundled engine reads the prepared copy of a chat image, the file the program gives it,
  // exactly as Debian's Linux engine does, and prints nothing: every image format its library
  // asks for is built in.
  {
    const fs::path prepared = scratch_.path() / "prepared.png";
    writePng(prepared.string(), recognition::prepareForOcr(readImage(linuxShots[0].image.string())));
    const std::string args = " -l Minecraft10000 --tessdata-dir data txt 2>&1";
    const std::string inFolder = "cd " + quoted(folder_.string()) + " && ";
    int linuxStatus = -1, windowsStatus = -1;
    const std::string linuxOut = shell(inFolder + "tesseract " + quoted(prepared.string()) + " " +
                                           quoted((scratch_.path() / "linux").string()) + args,
                                       &linuxStatus);
    // Wine's form of the paths: leptonica on Windows takes paths under /tmp for its own folder.
    const std::string windowsOut =
        shell(inFolder + kWine + " 'Tesseract-OCR\\tesseract.exe' " + quoted(winePath(prepared)) + " " +
                  quoted(winePath(scratch_.path() / "windows")) + args,
              &windowsStatus);
    ASSERT_EQ(linuxStatus, 0) << linuxOut;
    ASSERT_EQ(windowsStatus, 0) << windowsOut;
    EXPECT_EQ(windowsOut, "");
    const std::string linuxText = readFile(scratch_.path() / "linux.txt");
    EXPECT_GT(linuxText.size(), 50u) << linuxText;
    EXPECT_EQ(readFile(scratch_.path() / "windows.txt"), linuxText);
  }

  // The unzipped program, from its own folder, with the screenshots and images under it too.
  std::vector<Shot> windowsShots = shotsIn(folder_ / "скриншоты");
  const fs::path windowsOutput = folder_ / "картинки";
  fs::create_directories(windowsOutput);
  // The toolkit gives Windows paths with forward slashes.
  prepareSettings(folder_, "Z:" + windowsOutput.string() + "/");
  ASSERT_TRUE(fs::is_directory(tempFolder())) << tempFolder();
  const std::set<std::string> tempBefore = filesBelow(tempFolder());
  const std::set<std::string> folderBefore = filesBelow(folder_);
  const fs::path start = scratch_.path() / "start-windows-program";
  writeFile(start, std::string("#!/bin/sh\nexec ") + kWine + " quillsnap.exe\n");
  fs::permissions(start, fs::perms::owner_all);
  fs::current_path(folder_);
  const testing::ProgramRun windowsRun = testing::runProgram(
      start.string(), kTitle, true,
      [&](void* dpy, std::uintptr_t w) {
        Driver(static_cast<Display*>(dpy), w, winePath).run(windowsShots, windowsOutput);
      },
      300);
  fs::current_path(scratch_.path());
  EXPECT_EQ(windowsRun.status, 0) << windowsRun.out << windowsRun.err;
  ASSERT_FALSE(HasFatalFailure());

  for (std::size_t i = 0; i < kChats.size(); ++i) {
    SCOPED_TRACE("shot " + std::to_string(i));
    ASSERT_TRUE(fs::exists(windowsShots[i].image));
    EXPECT_TRUE(readFile(windowsShots[i].image) == readFile(linuxShots[i].image)) << "the PNGs differ";
    const std::u32string expected = shots::decodeUtf8(kChats[i]);
    const double linuxAccuracy = shots::characterAccuracy(expected, shots::decodeUtf8(linuxShots[i].read));
    const double windowsAccuracy =
        shots::characterAccuracy(expected, shots::decodeUtf8(windowsShots[i].read));
    std::printf("shot %zu: character accuracy %.1f %% on Linux, %.1f %% on Windows\n", i, 100 * linuxAccuracy,
                100 * windowsAccuracy);
    // Some letters have look-alikes in the other alphabet; far below this nothing was read.
    EXPECT_GE(linuxAccuracy, 0.8) << linuxShots[i].read;
    EXPECT_NEAR(windowsAccuracy, linuxAccuracy, 0.01) << windowsShots[i].read;
  }

  // No temporary file is left: not in the system's temporary folder (the engine's input and
  // output), not beside the images or the settings files.
  EXPECT_EQ(filesBelow(tempFolder()), tempBefore);
  std::set<std::string> expected = folderBefore;
  for (const char* made : {"картинки/shot0.png", "картинки/shot1.png"}) expected.insert(made);
  // The test's own captures of the program's output.
  std::set<std::string> after = filesBelow(folder_);
  after.erase("stdout.txt");
  after.erase("stderr.txt");
  EXPECT_EQ(after, expected);
}

}  // namespace
}  // namespace qs
