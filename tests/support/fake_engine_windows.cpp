// The Windows stand-in for the OCR engine (fake_engine.h): a console program whose orders are in
// the file beside it with the ending ".orders" (lines key=value), whose text output is the file
// beside it ending in ".output". Its arguments arrive as the C runtime splits the command line.
//   delay=S     seconds to wait first
//   exit=N      the exit code
//   abort=1     ends with abort() instead
//   ansi=1      takes its arguments as a program with main() does: through the ANSI code page,
//               where a character that page lacks becomes "?"
//   args=1      writes the arguments, one per line in UTF-8, to args.txt in the working folder
//   copy=1      copies the first argument (the prepared image) to seen.png there
//   flood=N     writes N lines to each of standard output and standard error first
//   console=1   writes "console" or "no console" as its text output: whether it has a console window
//   hang=1      starts a copy of itself that waits for ever, writes both process ids to engine.pid
//               and child.pid, and waits for ever
//   wait=1      waits for ever (the copy that hang starts)
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring self() {
  wchar_t path[32768];
  const DWORD n = GetModuleFileNameW(nullptr, path, 32768);
  return std::wstring(path, n);
}

std::string readAll(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring exe = self();
  const std::wstring stem = exe.substr(0, exe.size() - 4);  // without ".exe"
  std::map<std::string, std::string> orders;
  std::istringstream lines(readAll(stem + L".orders"));
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) orders[line.substr(0, eq)] = line.substr(eq + 1);
  }
  auto order = [&](const char* key) { return orders.count(key) ? orders[key] : std::string(); };

  std::vector<std::wstring> args(argv, argv + argc);
  if (order("ansi") == "1") {
    const char* line = GetCommandLineA();
    const int n = MultiByteToWideChar(CP_ACP, 0, line, -1, nullptr, 0);
    std::wstring back(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, line, -1, back.data(), n);
    int count = 0;
    wchar_t** split = CommandLineToArgvW(back.c_str(), &count);
    args.assign(split, split + count);
    LocalFree(split);
  }
  if (order("wait") == "1") Sleep(INFINITE);
  if (!order("delay").empty()) Sleep(static_cast<DWORD>(std::atof(order("delay").c_str()) * 1000));
  if (order("args") == "1") {
    std::string all;
    for (std::size_t i = 1; i < args.size(); ++i) all += narrow(args[i]) + "\n";
    writeAll(L"args.txt", all);
  }
  if (order("copy") == "1" && args.size() > 1) CopyFileW(args[1].c_str(), L"seen.png", FALSE);
  if (const int flood = std::atoi(order("flood").c_str()); flood > 0) {
    for (int i = 0; i < flood; ++i) {
      std::fputs("stdout line of some length to fill the pipe\n", stdout);
      std::fputs("stderr line of some length to fill the pipe\n", stderr);
    }
    std::fflush(stdout);
  }
  if (order("hang") == "1") {
    const std::wstring waiter = stem + L"-waiter.exe";
    CopyFileW(exe.c_str(), waiter.c_str(), FALSE);
    writeAll(stem + L"-waiter.orders", "wait=1\n");
    std::wstring line = L"\"" + waiter + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(waiter.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 9;
    writeAll(L"engine.pid", std::to_string(GetCurrentProcessId()));
    writeAll(L"child.pid", std::to_string(pi.dwProcessId));
    Sleep(INFINITE);
  }
  std::string output = readAll(stem + L".output");
  if (order("console") == "1") output = GetConsoleWindow() != nullptr ? "console" : "no console";
  if (args.size() > 2) writeAll(args[2] + L".txt", output);
  if (order("abort") == "1") std::abort();
  return std::atoi(order("exit").c_str());
}
