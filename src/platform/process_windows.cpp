// Windows: CreateProcessW without a console window (CREATE_NO_WINDOW), the arguments quoted by
// the rules the C runtime splits them with, the outputs drained by one thread each, and a job
// object that a stop terminates, taking every process the program started with it; closing the
// job's last handle (this program ending) does the same.
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/process.h"
#include "platform/windows_text.h"

namespace qs::platform {

namespace {

using windows::wide;

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  void reset() {
    if (h) CloseHandle(h);
    h = nullptr;
  }
};

[[noreturn]] void throwLastError(const std::string& what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// A pipe whose write end the program inherits; ours reads.
void makePipe(Handle& read, Handle& write) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, &sa, 0)) throwLastError("pipe");
  read.h = r;
  write.h = w;
  SetHandleInformation(read.h, HANDLE_FLAG_INHERIT, 0);
}

void drain(HANDLE pipe, std::string& sink) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink.append(buffer, got);
}

// Inheritable handles made for one program reach only that one: starts do not overlap.
std::mutex startMutex;

}  // namespace

namespace windows {

std::wstring commandLine(const std::wstring& program, const std::vector<std::wstring>& args) {
  // The program's name is read up to its closing quote, without escapes; it holds no quote.
  std::wstring line = L"\"" + program + L"\"";
  for (const auto& arg : args) {
    line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
      line += arg;
      continue;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      // Backslashes count as escapes only before a quote: doubled there, and one more for it.
      line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
      backslashes = 0;
      line += c;
    }
    line.append(2 * backslashes, L'\\');  // before the closing quote
    line += L'"';
  }
  return line;
}

}  // namespace windows

namespace {

// Whether the ANSI code page holds every character of `text` (no best-fit stand-in, no "?").
bool fitsCodePage(const std::wstring& text) {
  if (GetACP() == CP_UTF8 || text.empty()) return true;
  BOOL lossy = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, &lossy);
  return n > 0 && !lossy;
}

}  // namespace

std::string argumentPath(const std::string& path) {
  const std::wstring whole = wide(path);
  if (fitsCodePage(whole)) return path;
  // Only the folder: the caller may name files after this one (a base and its extensions),
  // which a short form of the name itself would not match.
  const std::size_t cut = whole.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return path;
  const std::wstring folder = whole.substr(0, cut + 1);
  const DWORD need = GetShortPathNameW(folder.c_str(), nullptr, 0);
  if (need == 0) return path;
  std::wstring shortened(need, L'\0');
  const DWORD got = GetShortPathNameW(folder.c_str(), shortened.data(), need);
  if (got == 0 || got >= need) return path;
  shortened.resize(got);
  if (shortened.back() != L'\\' && shortened.back() != L'/') shortened += L'\\';
  shortened += whole.substr(cut + 1);
  return fitsCodePage(shortened) ? windows::narrow(shortened) : path;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         std::stop_token stop) {
  const std::wstring application = wide(program);
  std::vector<std::wstring> wideArgs;
  for (const auto& a : args) wideArgs.push_back(wide(a));
  std::wstring line = windows::commandLine(application, wideArgs);

  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.h) throwLastError("job object");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    throwLastError("job object");
  }

  Handle outR, outW, errR, errW;
  PROCESS_INFORMATION pi{};
  {
    const std::lock_guard lock(startMutex);
    makePipe(outR, outW);
    makePipe(errR, errW);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // The program reads no input: the null device gives it end-of-file at once.
    Handle in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in.h;
    si.hStdOutput = outW.h;
    si.hStdError = errW.h;
    // Suspended until it is in the job, so that nothing it starts escapes the job.
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &si,
                        &pi)) {
      const DWORD e = GetLastError();
      if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) {
        throw ProgramMissing("program not found: " + program);
      }
      throw std::system_error(static_cast<int>(e), std::system_category(), "start " + program);
    }
  }
  Handle process(pi.hProcess), thread(pi.hThread);
  if (!AssignProcessToJobObject(job.h, process.h)) {
    const DWORD e = GetLastError();
    TerminateProcess(process.h, 1);
    throw std::system_error(static_cast<int>(e), std::system_category(), "job object");
  }
  ResumeThread(thread.h);
  thread.reset();
  // Only the program holds the write ends now: end-of-file comes when it (and what it started)
  // has closed them.
  outW.reset();
  errW.reset();

  ProcessResult result;
  {
    const std::stop_callback onStop(stop, [&job] { TerminateJobObject(job.h, 1); });
    std::thread errReader([&] { drain(errR.h, result.err); });
    drain(outR.h, result.out);
    errReader.join();
    WaitForSingleObject(process.h, INFINITE);
  }
  if (stop.stop_requested()) throw ProcessStopped("program stopped: " + program);
  DWORD code = 0;
  GetExitCodeProcess(process.h, &code);
  result.exitCode = static_cast<int>(code);
  return result;
}

}  // namespace qs::platform
