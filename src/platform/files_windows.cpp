// Windows: the wide file calls. The reader takes only disk files (GetFileType). A temporary file
// is hidden and holds a lock on one byte far past its end while it is written: a cleaner cannot
// take that lock from a live writer, and takes it at once from a file whose writer is gone (the
// lock went with its handle). The replacement renames the file through its own handle, so it
// stays held until it is the target; every handle shares deleting, so that the next replacement
// of the target is never refused because of this one.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/windows_text.h"

namespace qs::platform {
namespace {

using windows::narrow;
using windows::wide;

// Error codes as the system's own words, in UTF-8 (the C runtime's would use the ANSI code page).
class WindowsErrors : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  std::string message(int code) const override {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0,
                                   nullptr);
    std::string message = n > 0 ? narrow(std::wstring_view(text, n)) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.')) {
      message.pop_back();
    }
    return message;
  }
};

// The errors that callers tell apart (a missing file or folder above all) take their portable
// form, with the same words as on Linux; the rest keep the system's.
std::error_code errorOf(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return std::make_error_code(std::errc::permission_denied);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return std::make_error_code(std::errc::file_exists);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_FILENAME_EXCED_RANGE:
      return std::make_error_code(std::errc::filename_too_long);
    case ERROR_WRITE_PROTECT:
      return std::make_error_code(std::errc::read_only_file_system);
    default: {
      static const WindowsErrors category;
      return std::error_code(static_cast<int>(err), category);
    }
  }
}

[[noreturn]] void throwLastError(const std::string& what) { throw std::system_error(errorOf(GetLastError()), what); }

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

HANDLE handleOf(std::intptr_t v) { return reinterpret_cast<HANDLE>(v); }
std::intptr_t valueOf(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }
const std::intptr_t kNoFile = valueOf(INVALID_HANDLE_VALUE);

std::string temporaryName() {
  static std::atomic<std::uint32_t> counter{0};
  return temporaryFileName(GetCurrentProcessId(), counter.fetch_add(1));
}

// Far past the end of any file of ours: the lock hinders no read or write.
constexpr DWORD kLockOffsetHigh = 0x7fffffff;

bool lockHeld(HANDLE h) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

bool deletePending(HANDLE h) {
  FILE_STANDARD_INFO info{};
  return GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) && info.DeletePending;
}

// Renames the open file over `to`: with POSIX semantics where the system has them (a target
// that others hold open is replaced all the same), else as MoveFileExW replaces.
bool renameOver(HANDLE h, const std::wstring& to) {
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, to.data(), to.size() * sizeof(wchar_t));
  // The first field is a DWORD of flags for FileRenameInfoEx, a BOOLEAN for FileRenameInfo.
  const DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  std::memcpy(buffer.data(), &flags, sizeof flags);
  // FileRenameInfoEx, which the headers give only when built for Windows 10 alone.
  const auto renameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  if (SetFileInformationByHandle(h, renameInfoEx, rename, static_cast<DWORD>(buffer.size()))) return true;
  const DWORD err = GetLastError();
  if (err != ERROR_INVALID_PARAMETER && err != ERROR_NOT_SUPPORTED && err != ERROR_INVALID_FUNCTION &&
      err != ERROR_CALL_NOT_IMPLEMENTED) {
    return false;
  }
  const DWORD replace = TRUE;
  std::memcpy(buffer.data(), &replace, sizeof replace);
  return SetFileInformationByHandle(h, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != 0;
}

bool setDeleteOnClose(HANDLE h) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

std::wstring fullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return path;
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);
  }
}

}  // namespace

std::filesystem::path toFsPath(std::string_view utf8) { return std::filesystem::path(wide(utf8)); }

std::string fromFsPath(const std::filesystem::path& path) { return narrow(path.native()); }

FileRead readRegularFile(const std::string& path, std::uint64_t maxBytes) {
  FileRead r;
  auto fail = [&r](FileRead::Outcome status, std::error_code err) {
    r.status = status;
    r.bytes.clear();
    r.error = err;
    return r;
  };
  // Folders open too (FILE_FLAG_BACKUP_SEMANTICS), so that they are told apart from failures.
  Handle file{CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) {
    const std::error_code err = errorOf(GetLastError());
    return fail(err == std::errc::no_such_file_or_directory ? FileRead::Outcome::kMissing : FileRead::Outcome::kFailed,
                err);
  }
  // Only disk files: a console, a printer port, a pipe or a socket never is.
  if (GetFileType(file.h) != FILE_TYPE_DISK) return fail(FileRead::Outcome::kNotRegular, {});
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.h, &info)) return fail(FileRead::Outcome::kFailed, errorOf(GetLastError()));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fail(FileRead::Outcome::kNotRegular, {});
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > maxBytes) return fail(FileRead::Outcome::kTooLarge, {});

  r.bytes.reserve(static_cast<std::size_t>(size));
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.h, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      return fail(FileRead::Outcome::kFailed, errorOf(GetLastError()));
    }
    if (n == 0) break;
    // A file may grow while it is read.
    if (r.bytes.size() + n > maxBytes) return fail(FileRead::Outcome::kTooLarge, {});
    r.bytes.append(buffer.data(), n);
  }
  return r;
}

void createNewFile(const std::string& path) {
  // CREATE_NEW fails on anything under the name, a link included.
  Handle file{CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) throwLastError("create " + path);
}

std::string createTemporaryFile(const std::string& prefix) {
  std::wstring folder(MAX_PATH + 1, L'\0');
  const DWORD n = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (n == 0 || n > folder.size()) throwLastError("the temporary folder");
  folder.resize(n);  // ends with a backslash
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    const std::string path = narrow(folder) + name;
    const HANDLE h =
        CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return path;
    }
    const DWORD err = GetLastError();
    if ((err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) || attempt == 100) {
      throw std::system_error(errorOf(err), "create a temporary file in " + narrow(folder));
    }
  }
}

WriteTarget writeTarget(const std::string& path) {
  WriteTarget t;
  t.path = path;
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return t;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    t.kind = WriteTarget::Kind::kFolder;
  } else if (attributes & FILE_ATTRIBUTE_READONLY) {
    t.kind = WriteTarget::Kind::kReadOnly;
  } else {
    t.kind = WriteTarget::Kind::kWritable;
  }
  return t;
}

TemporaryFile::TemporaryFile(const std::string& folder) {
  const std::string dir = folder.empty() ? std::string(".") : folder;
  for (int attempt = 0;; ++attempt) {
    std::string name = dir + "\\" + temporaryName();
    const HANDLE h = CreateFileW(wide(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      // A file of a killed process that had our process id: take the next number.
      if ((err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) && attempt < 1000) continue;
      throw std::system_error(errorOf(err), "create " + name);
    }
    // A cleaner that came between the creation and the lock has marked the file for deletion:
    // start again.
    if (!lockHeld(h) || deletePending(h)) {
      CloseHandle(h);
      continue;
    }
    path_ = std::move(name);
    fd_ = valueOf(h);
    return;
  }
}

TemporaryFile::~TemporaryFile() {
  if (fd_ == kNoFile) return;
  if (!path_.empty()) setDeleteOnClose(handleOf(fd_));
  CloseHandle(handleOf(fd_));
}

void TemporaryFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD n = 0;
    if (!WriteFile(handleOf(fd_), bytes.data(), chunk, &n, nullptr)) throwLastError("write " + path_);
    bytes.remove_prefix(n);
  }
}

void TemporaryFile::copyPermissions(const std::string&) {
  // Windows files take their permissions from the folder, as the target's did: nothing to copy.
}

void TemporaryFile::sync() {
  if (!FlushFileBuffers(handleOf(fd_))) throwLastError("sync " + path_);
}

void TemporaryFile::replace(const std::string& target) {
  const HANDLE h = handleOf(fd_);
  const std::wstring to = fullPath(wide(target));
  // The new file takes the attributes of the one it replaces, as ReplaceFileW gives them; a new
  // target is a plain file, not hidden as the temporary file is.
  const DWORD kept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD old = GetFileAttributesW(to.c_str());
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = old != INVALID_FILE_ATTRIBUTES && (old & kept) != 0 ? old & kept : FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) throwLastError("replace " + target);
  // Where replacing a file that another handle holds open is refused (a reader of it, another
  // save's handle an instant before it closes), the holder lets go within moments.
  for (int attempt = 0; !renameOver(h, to); ++attempt) {
    const DWORD err = GetLastError();
    if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) || attempt == 200) {
      throw std::system_error(errorOf(err), "replace " + target);
    }
    Sleep(5);
  }
  path_.clear();
  fd_ = kNoFile;
  // The new name on the disk before the call returns, as MOVEFILE_WRITE_THROUGH would have it;
  // then the target is let go at once.
  FlushFileBuffers(h);
  if (!CloseHandle(h)) throwLastError("replace " + target);
}

void removeLeftoverTemporaryFiles(const std::string& folder) {
  const std::wstring dir = wide(folder.empty() ? std::string(".") : folder);
  WIN32_FIND_DATAW found{};
  Handle search{FindFirstFileExW((dir + L"\\.quillsnap-*.tmp").c_str(), FindExInfoBasic, &found,
                                 FindExSearchNameMatch, nullptr, 0)};
  if (search.h == INVALID_HANDLE_VALUE) return;
  do {
    if (!isTemporaryFileName(narrow(found.cFileName))) continue;
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    const std::wstring path = dir + L"\\" + found.cFileName;
    Handle file{CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) continue;
    // A live writer holds the lock; closing the handle gives up ours.
    if (GetFileType(file.h) == FILE_TYPE_DISK && lockHeld(file.h)) setDeleteOnClose(file.h);
  } while (FindNextFileW(search.h, &found));
  // The search handle is closed by FindClose, not CloseHandle.
  FindClose(search.h);
  search.h = INVALID_HANDLE_VALUE;
}

}  // namespace qs::platform
