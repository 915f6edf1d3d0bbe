// runProgram on Windows: CreateProcessW with the outputs in files, the window found among the
// child's own top-level windows by its title, closed with WM_CLOSE as the title bar's close
// button does.
#include <windows.h>

#include <chrono>
#include <cwchar>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/files.h"
#include "program_run.h"
#include "scratch_dir.h"

namespace qs::testing {
namespace {

HANDLE inheritableFile(const wchar_t* name, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  // The TRUE in `sa` makes the handle inheritable; without it the child could not use the handle
  // as a standard stream.
  return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// What visit needs to recognise the window, and where it leaves the result, passed through
// EnumWindows as an LPARAM.
struct Search {
  DWORD process;
  std::string title;
  HWND found = nullptr;
};

BOOL CALLBACK visit(HWND w, LPARAM data) {
  auto* s = reinterpret_cast<Search*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  // Returning TRUE carries the enumeration on and FALSE ends it. The process check keeps a window
  // of the same title in another program from being taken.
  if (owner != s->process || !IsWindowVisible(w)) return TRUE;
  wchar_t text[512];
  // The buffer holds 511 characters and the closing zero, so a longer title is cut and would not
  // equal the one looked for.
  const int n = GetWindowTextW(w, text, 512);
  if (platform::fromFsPath(std::filesystem::path(std::wstring(text, n))) != s->title) return TRUE;
  s->found = w;
  return FALSE;
}

}  // namespace

// Prepares the child's streams, command line and environment, then loops until the process ends or
// the deadline passes, looking for the window until it has been seen. onWindow runs on this
// thread, so the deadline is not checked while it works.
ProgramRun runProgram(const std::string& exe, const std::string& title, bool closeIt,
                      const std::function<void(void*, std::uintptr_t)>& onWindow, int timeLimitSeconds) {
  ProgramRun run;
  HANDLE in = inheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = inheritableFile(L"stdout.txt", GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = inheritableFile(L"stderr.txt", GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  const std::wstring program = platform::toFsPath(exe).native();
  // The quotes keep a path with spaces together as the first argument. CreateProcessW may write
  // into this buffer, so it has to be a string of our own.
  std::wstring commandLine = L"\"" + program + L"\"";
  // The test's environment without the toolkit's library folders that the tests are given: the
  // program finds its own, in tcl\ and tk\ beside it.
  std::wstring environment;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block is a row of zero-terminated entries closed by an empty one, so each step skips an
    // entry's length and its zero.
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring text(entry);
      if (text.rfind(L"TCL_LIBRARY=", 0) == 0 || text.rfind(L"TK_LIBRARY=", 0) == 0) continue;
      environment += text;
      environment += L'\0';
    }
    FreeEnvironmentStringsW(block);
  }
  // Closes the new block with an empty entry: A=1 and B=2 become "A=1\0B=2\0\0".
  environment += L'\0';
  const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &si, &pi);
  // The child has its own inherited handles by now, so these are closed before the check, which
  // covers a failed start too.
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) return run;
  CloseHandle(pi.hThread);

  run.screenWidth = GetSystemMetrics(SM_CXSCREEN);
  run.screenHeight = GetSystemMetrics(SM_CYSCREEN);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
  while (true) {
    // The 20 ms wait is also the loop's pause between two looks for the window.
    if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(pi.hProcess, &code);
      // A crash is reported as its exception code, not as -1: 0xC0000005 becomes -1073741819.
      run.status = static_cast<int>(code);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // The 255 is not passed on: status keeps its -1, which marks the timeout. Waiting afterwards
      // makes sure the process has ended before its output is read.
      TerminateProcess(pi.hProcess, 255);
      WaitForSingleObject(pi.hProcess, INFINITE);
      break;
    }
    if (!run.sawWindow) {
      Search search{pi.dwProcessId, title};
      EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
      if (search.found) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it reach the event loop
        RECT client{};
        if (GetClientRect(search.found, &client)) {
          run.width = client.right - client.left;
          run.height = client.bottom - client.top;
        }
        if (onWindow) onWindow(nullptr, reinterpret_cast<std::uintptr_t>(search.found));
        // Posting returns at once, whereas sending would block this loop until the window had
        // handled the message, perhaps behind a dialog.
        if (closeIt) PostMessageW(search.found, WM_CLOSE, 0, 0);
        run.sawWindow = true;
      }
    }
  }
  CloseHandle(pi.hProcess);
  // The program's C runtime writes its text with Windows' line ends.
  for (std::string* text : {&run.out, &run.err}) {
    *text = readFile(text == &run.out ? "stdout.txt" : "stderr.txt");
    // Each search starts again from the front, so "a\r\nb" becomes "a\nb", and several carriage
    // returns before one newline all go.
    for (std::size_t at; (at = text->find("\r\n")) != std::string::npos;) text->erase(at, 1);
  }
  return run;
}

}  // namespace qs::testing
