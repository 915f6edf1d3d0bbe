// Linux: POSIX files and processes, fontconfig for the private font and the installed fonts,
// XKB for the layout and key positions, xdg-open for pages and images.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qs::platform {
namespace {

// The regular-file test is needed because access with X_OK also succeeds on a folder that may be
// searched. stat follows links, so a link to a program counts.
bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Starts `argv` detached (a grandchild that nobody waits for) without a shell. True when the
// program could be executed.
bool startDetached(const std::vector<std::string>& args) {
  // The pointers borrow the strings of `args`, which outlive the exec; execvp needs the null at
  // the end.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  // Both ends close on exec. A successful exec therefore leaves the parent reading end of file (0
  // bytes), while a failed one sends its errno through the pipe first.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (child == 0) {
    ::close(fds[0]);
    if (::fork() != 0) ::_exit(0);  // the grandchild is adopted by init and reaped there
    ::execvp(argv[0], argv.data());
    int err = errno;
    (void)!::write(fds[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(fds[1]);
  // This reaps only the intermediate child, which exits right after its fork, so the wait does not
  // last as long as the program runs.
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  // Blocks until the exec has succeeded or failed. The parent must have closed its own write end
  // by now, or end of file would never come.
  while ((n = ::read(fds[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(fds[0]);
  return n == 0;  // the pipe closed on exec: the program runs
}

// Fetches only the names that `which` selects. The caller owns the result and frees it with
// XkbFreeKeyboard; null means that nothing is left to free.
XkbDescPtr keyboardNames(Display* dpy, unsigned int which) {
  XkbDescPtr desc = XkbAllocKeyboard();
  if (desc == nullptr) return nullptr;
  if (XkbGetNames(dpy, which, desc) != Success) {
    XkbFreeKeyboard(desc, 0, True);
    return nullptr;
  }
  return desc;
}

// Works byte by byte, so letters of several UTF-8 bytes are not folded as letters. The unsigned
// char keeps bytes above 127 from reaching tolower as negative values.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::string executablePath() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

void setEnvironment(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

bool registerFont(const std::string& path, int flags) {
  // fontconfig's application fonts are always private to this process and not listed to
  // others: the flags choose nothing here.
  (void)flags;
  if (path.empty()) return false;
  // Refuse what is not a font: fontconfig would otherwise accept any readable file.
  FcFontSet* faces = FcFontSetCreate();
  if (faces == nullptr) return false;
  // The id -1 asks for every face in the file. Only the count matters, so the collected patterns
  // are dropped at once.
  unsigned int found = FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(path.c_str()),
                                          static_cast<unsigned int>(-1), nullptr, nullptr, faces);
  FcFontSetDestroy(faces);
  if (found == 0) return false;
  FcConfig* cfg = FcConfigGetCurrent();
  return cfg != nullptr &&
         FcConfigAppFontAddFile(cfg, reinterpret_cast<const FcChar8*>(path.c_str())) == FcTrue;
}

bool openUrl(const std::string& url) { return startDetached({"xdg-open", url}); }

bool openFile(const std::string& path) { return startDetached({"xdg-open", path}); }

std::string findInstalledFont(const std::string& path) {
  static std::mutex mutex;  // fontconfig's configuration is shared by the whole process
  std::lock_guard lock(mutex);
  // Loaded once and kept for the life of the process. It is separate from the current
  // configuration to which registerFont adds, so a privately registered font is not taken for an
  // installed one.
  static FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return {};
  // Only the last path component counts: "C:/Windows/Fonts/Arial.TTF" becomes "arial.ttf". A path
  // that ends in a slash has none and finds nothing.
  const std::string wanted = lower(std::filesystem::path(path).filename().string());
  if (wanted.empty()) return {};

  std::vector<std::string> hits;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
  if (FcFontSet* set = FcFontList(config, pattern, objects)) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* file = nullptr;
      // The string belongs to the pattern, so it is copied before the set is destroyed.
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
      std::string f(reinterpret_cast<const char*>(file));
      if (lower(std::filesystem::path(f).filename().string()) == wanted) hits.push_back(f);
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  // Several folders may hold a file of this name; taking the smallest path makes the choice
  // independent of fontconfig's listing order.
  if (!hits.empty()) return *std::min_element(hits.begin(), hits.end());

  if (wanted != "arial.ttf") return {};
  std::string found;
  FcPattern* arial = FcNameParse(reinterpret_cast<const FcChar8*>("Arial"));
  // FcFontMatch expects both substitutions to have been applied to the pattern first.
  FcConfigSubstitute(config, arial, FcMatchPattern);
  FcDefaultSubstitute(arial);
  FcResult result;
  if (FcPattern* match = FcFontMatch(config, arial, &result)) {
    FcChar8* family = nullptr;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
        FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      const std::string fam(reinterpret_cast<const char*>(family));
      // A match is merely the nearest font, possibly of an unrelated family, so the family name
      // decides whether it may stand in.
      if (fam == "Liberation Sans" || fam == "Arimo") found = reinterpret_cast<const char*>(file);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(arial);
  return found;
}

std::optional<std::string> ocrProgram() {
  const std::string local = "Tesseract-OCR/tesseract";
  if (isExecutableFile(local)) return local;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // The `<=` keeps an empty last entry, which means the working directory: with "/bin:" the second
  // round starts at 5, the length, and tries "./tesseract".
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/tesseract";
    if (isExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

void reportDisplayErrors() {
  // The toolkit keeps this as the handler of the errors it does not expect itself.
  XSetErrorHandler([](Display* dpy, XErrorEvent* e) {
    // Xlib forbids a handler to send requests to the server; this one only formats and prints.
    // Xlib ignores the returned value.
    char text[256] = "";
    XGetErrorText(dpy, e->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d.%d, serial %lu); going on\n", text, e->request_code,
                 e->minor_code, e->serial);
    std::fflush(stderr);
    return 0;
  });
}

bool isRussianLayout(void* display) {
  auto* dpy = static_cast<Display*>(display);
  if (dpy == nullptr) return false;
  XkbStateRec state{};
  if (XkbGetState(dpy, XkbUseCoreKbd, &state) != Success) return false;
  XkbDescPtr desc = keyboardNames(dpy, XkbGroupNamesMask);
  if (desc == nullptr) return false;
  bool russian = false;
  // The mask keeps the index within the four group names that XKB has.
  Atom group = desc->names ? desc->names->groups[state.group & 3] : None;
  if (group != None) {
    char* name = XGetAtomName(dpy, group);
    if (name != nullptr) {
      // The whole name must match: "Russian (phonetic)" does not count.
      russian = std::strcmp(name, "Russian") == 0;
      XFree(name);
    }
  }
  XkbFreeKeyboard(desc, 0, True);
  return russian;
}

ClipboardKeys clipboardKeyCodes(void* display) {
  ClipboardKeys keys;  // the Clear key of the table has no physical key on an X keyboard
  auto* dpy = static_cast<Display*>(display);
  if (dpy == nullptr) return keys;
  XkbDescPtr desc = keyboardNames(dpy, XkbKeyNamesMask);
  if (desc == nullptr) return keys;
  if (desc->names != nullptr && desc->names->keys != nullptr) {
    struct Want {
      const char* name;
      // XKB names keys by position: AB is the bottom letter row and AC the row above it, so AB04
      // is the fourth key of the bottom row, V on a US keyboard.
      int* code;
    } wants[] = {{"AB04", &keys.v}, {"AB03", &keys.c}, {"AB02", &keys.x}, {"AC01", &keys.a}};
    for (int code = desc->min_key_code; code <= desc->max_key_code; ++code) {
      const char* n = desc->names->keys[code].name;
      for (auto& w : wants) {
        // A key name fills up to four bytes and may lack a terminator, hence the bounded
        // comparison. A name that no key carries leaves its code at 0; if several carry it, the
        // highest code wins.
        if (std::strncmp(n, w.name, XkbKeyNameLength) == 0) *w.code = code;
      }
    }
  }
  XkbFreeKeyboard(desc, 0, True);
  return keys;
}

}  // namespace qs::platform
