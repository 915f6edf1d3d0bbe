// Linux: fontconfig for the private font, XKB for the layout and key positions, xdg-open for
// pages and images.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qs::platform {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Starts `argv` detached (a grandchild that nobody waits for) without a shell. True when the
// program could be executed.
bool startDetached(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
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
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  while ((n = ::read(fds[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(fds[0]);
  return n == 0;  // the pipe closed on exec: the program runs
}

XkbDescPtr keyboardNames(Display* dpy, unsigned int which) {
  XkbDescPtr desc = XkbAllocKeyboard();
  if (desc == nullptr) return nullptr;
  if (XkbGetNames(dpy, which, desc) != Success) {
    XkbFreeKeyboard(desc, 0, True);
    return nullptr;
  }
  return desc;
}

}  // namespace

bool registerPrivateFont(const std::string& path) {
  if (path.empty()) return false;
  // Refuse what is not a font: fontconfig would otherwise accept any readable file.
  FcFontSet* faces = FcFontSetCreate();
  if (faces == nullptr) return false;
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

std::optional<std::string> ocrProgram() {
  const std::string local = "Tesseract-OCR/tesseract";
  if (isExecutableFile(local)) return local;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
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
  Atom group = desc->names ? desc->names->groups[state.group & 3] : None;
  if (group != None) {
    char* name = XGetAtomName(dpy, group);
    if (name != nullptr) {
      russian = std::strcmp(name, "Russian") == 0;
      XFree(name);
    }
  }
  XkbFreeKeyboard(desc, 0, True);
  return russian;
}

ClipboardKeys clipboardKeyCodes(void* display) {
  ClipboardKeys keys;
  auto* dpy = static_cast<Display*>(display);
  if (dpy == nullptr) return keys;
  XkbDescPtr desc = keyboardNames(dpy, XkbKeyNamesMask);
  if (desc == nullptr) return keys;
  if (desc->names != nullptr && desc->names->keys != nullptr) {
    struct Want {
      const char* name;
      int* code;
    } wants[] = {{"AB04", &keys.v}, {"AB03", &keys.c}, {"AB02", &keys.x}, {"AC01", &keys.a}};
    for (int code = desc->min_key_code; code <= desc->max_key_code; ++code) {
      const char* n = desc->names->keys[code].name;
      for (auto& w : wants) {
        if (std::strncmp(n, w.name, XkbKeyNameLength) == 0) *w.code = code;
      }
    }
  }
  XkbFreeKeyboard(desc, 0, True);
  return keys;
}

}  // namespace qs::platform
