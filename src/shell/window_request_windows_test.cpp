// The built program on Windows, driven through its real window as a player would: the start
// frame shows, "Начать" enters the editor, the text comes in through the clipboard and "Paste",
// "Создать" saves the image, and closing the window ends the program with 0. The
// saved image has exactly the pixels that the renderer gives the same request (the golden tests
// hold the renderer to the reference images on Linux and Windows alike).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "imageio/image.h"
#include "platform/files.h"
#include "program_run.h"
#include "render/completion_event.h"
#include "render/image_creation.h"
#include "render/render_test_util.h"
#include "scratch_dir.h"
#include "settings/config.h"
#include "settings/storage.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScratchDir;
using testing::writeFile;

constexpr const char* kTitle = "Quillsnap 0.81 by Tovrik";
const std::string kChat = "[Стража] Олег: ворота закрываются на закате\nSteve: bring 12 torches!";

std::string withTrue(std::string text, const char* key) {
  const std::string from = std::string("\n") + key + "=False";
  text.replace(text.find(from), from.size(), std::string("\n") + key + "=True");
  return text;
}

// A path as the program's dialogs would give it: UTF-8 with "/".
std::string pathText(const fs::path& p) {
  std::string text = platform::fromFsPath(p);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

void putOnClipboard(const std::string& utf8) {
  const std::wstring text = platform::toFsPath(utf8).native();
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory);
  SetClipboardData(CF_UNICODETEXT, memory);
  CloseClipboard();
}

// A press and release of the left button at a point of the window's client area, made by the
// system's input as a mouse's would be.
void click(HWND window, int x, int y) {
  POINT at{x, y};
  ClientToScreen(window, &at);
  SetCursorPos(at.x, at.y);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  INPUT press[2]{};
  press[0].type = press[1].type = INPUT_MOUSE;
  press[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  press[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, press, sizeof(INPUT));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

// A pixel of the window as it shows on the screen.
COLORREF pixel(HWND window, int x, int y) {
  HDC screen = GetDC(window);
  HDC copy = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 1, 1);
  HGDIOBJ old = SelectObject(copy, bitmap);
  BitBlt(copy, 0, 0, 1, 1, screen, x, y, SRCCOPY);
  const COLORREF c = GetPixel(copy, 0, 0);
  SelectObject(copy, old);
  DeleteObject(bitmap);
  DeleteDC(copy);
  ReleaseDC(window, screen);
  return c;
}

TEST(WindowRequest, TheMainRoadThroughTheRealWindowSavesTheRenderersPixels) {
  ScratchDir dir;
  const fs::path shots = dir.path() / platform::toFsPath("скрины 1");
  const fs::path out = dir.path() / platform::toFsPath("выход 1");
  fs::create_directory(shots);
  fs::create_directory(out);
  fs::copy_file(testing::testDataDir() / "golden" / "input_rgb.png", shots / platform::toFsPath("кадр.png"));
  const std::string shot = pathText(shots / platform::toFsPath("кадр.png"));
  std::string config = kDefaultConfigText;
  for (const char* key : {"useLatestInputPath", "useLatestOutputPath", "useLatestName"}) {
    config = withTrue(config, key);
  }
  writeFile("data/config.txt", config);
  writeFile("data/storage.txt", "latestInputPath=" + shot + "\r\nlatestOutputPath=" + pathText(out) +
                                    "/\r\nlatestName=window\r\n");
  putOnClipboard(kChat);

  const fs::path saved = out / "window.png";
  COLORREF background = CLR_INVALID;
  bool savedInTime = false;
  const testing::ProgramRun run =
      testing::runProgram(QS_EXE, kTitle, true, [&](void*, std::uintptr_t id) {
        HWND window = reinterpret_cast<HWND>(id);
        // The start frame's own background, once the window has been painted.
        for (int i = 0; i < 100 && background != RGB(0x13, 0x16, 0x1d); ++i) {
          if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
          background = pixel(window, 20, 680);
        }
        click(window, 450, 105);              // "Начать"
        click(window, 598, 154);              // "Paste"
        click(window, 450, 56);               // "Создать"
        for (int i = 0; i < 300 && !savedInTime; ++i) {
          savedInTime = fs::exists(saved);
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last-used values too
      });
  EXPECT_TRUE(run.sawWindow);
  EXPECT_EQ(run.width, 900);
  EXPECT_EQ(run.height, 700);
  EXPECT_EQ(background, RGB(0x13, 0x16, 0x1d));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  ASSERT_TRUE(savedInTime) << run.out << run.err;

  // The same request, made here by the renderer.
  storage_file = std::make_unique<Storage>();
  qs::config = std::make_unique<Config>();
  IC = std::make_unique<ImageCreation>();
  CompletionEvent done;
  IC->make(testing::tagsFromText(kChat), shot, pathText(out) + "/", "expected", false, done);
  const Image got = readImage(platform::fromFsPath(saved));
  const Image want = readImage(platform::fromFsPath(out / "expected.png"));
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  EXPECT_TRUE(got.pixels == want.pixels);
  IC.reset();
  qs::config.reset();
  storage_file.reset();
}

}  // namespace
}  // namespace qs
