/*
 * Runs one Tcl/Tk interpreter for the process and lets C++ objects stand for its commands,
 * variables, images and windows. Toolkit commands travel as a vector of Arg through callv, which
 * evaluates them, copies the result out as text or turns a failure into Error. In the other
 * direction Tcl calls runBound, which runs a C++ callable and reports its exceptions as Tcl
 * errors. The objects hold only names or paths and share g_interp and g_alive, so Tk must be built
 * before they are used, and destructors that run after it has ended must skip the interpreter.
 */
#include "tk/tk.h"

// Before tk.h: the X11 headers it brings define Status as a macro.
#include "platform/files.h"

#include <tcl.h>
#include <tk.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "platform/platform.h"
#include "tk/poster.h"
#include "tk/toolkit_text.h"

namespace qs::tk {
namespace {

// Set and cleared together with g_alive. Code that may run after the toolkit has ended tests
// g_alive before it touches this pointer.
Tcl_Interp* g_interp = nullptr;
bool g_alive = false;
// Shared by commands, variables and widgets and not reset when a later Tk is built, so a name left
// over from an earlier toolkit cannot match a new object.
unsigned long long g_counter = 0;

// Increments first: successive calls with "::qs::cmd", "::qs::var" and "w" give "::qs::cmd1",
// "::qs::var2" and "w3".
std::string nextName(const char* prefix) { return prefix + std::to_string(++g_counter); }

// Text crosses into the toolkit here and in textOf only (toolkit_text.h).
Tcl_Obj* newText(std::string_view text) {
  // The limit is checked on the converted text, because that is what Tcl stores, and its length
  // parameter is an int. The new object has a reference count of zero, so the caller must take a
  // reference or pass it to a call that does.
  const std::string form = toToolkitForm(text);
  if (form.size() > static_cast<std::size_t>(INT_MAX)) throw Error("text too long");
  return Tcl_NewStringObj(form.data(), static_cast<int>(form.size()));
}

std::string textOf(Tcl_Obj* obj) {
  int length = 0;
  const char* bytes = Tcl_GetStringFromObj(obj, &length);
  return fromToolkitForm(std::string_view(bytes, static_cast<std::size_t>(length)));
}

std::string resultText(Tcl_Interp* in) { return textOf(Tcl_GetObjResult(in)); }

// The message is copied before the reset, which discards the object it came from.
[[noreturn]] void fail(Tcl_Interp* in) {
  std::string msg = resultText(in);
  Tcl_ResetResult(in);
  throw Error(msg.empty() ? "toolkit error" : msg);
}

// The two conditions differ once "." is destroyed: the interpreter lives on until ~Tk, but there
// is no window left to ask about.
bool mainWindowExists() { return g_alive && Tk_GetNumMainWindows() > 0; }

// One bound command: its callable, kept alive while it runs even if the command is deleted.
struct Bound {
  // Owned by the Tcl command and freed through deleteBound or, when the command was deleted during
  // a call, by runBound.
  Command::Fn fn;
  // A count rather than a flag, since a callable that runs the event loop can be entered again
  // before it returns.
  int active = 0;
  bool deleted = false;
};

// Entry point for every command made by Command. If the callable deletes its own command, active
// is 1, so deleteBound only sets deleted; on return active drops to 0 and the Bound is freed here.
// With nested calls the inner return leaves active at 1 and the outermost one frees it. No
// exception from the callable may leave through Tcl's C frames, so both handlers turn it into
// TCL_ERROR.
int runBound(ClientData data, Tcl_Interp* in, int objc, Tcl_Obj* const objv[]) {
  auto* b = static_cast<Bound*>(data);
  Args args;
  // objv[0] is the command's own name, hence one element fewer and a loop that starts at 1.
  args.reserve(objc > 0 ? objc - 1 : 0);
  for (int i = 1; i < objc; ++i) args.push_back(textOf(objv[i]));
  ++b->active;
  int code = TCL_OK;
  try {
    std::string result = b->fn(args);
    // Stays inside the try because newText throws for an oversized result, which then becomes a
    // Tcl error too.
    Tcl_SetObjResult(in, newText(result));
  } catch (const std::exception& e) {
    Tcl_SetObjResult(in, newText(e.what()));
    code = TCL_ERROR;
  } catch (...) {
    Tcl_SetObjResult(in, newText("unknown C++ exception"));
    code = TCL_ERROR;
  }
  --b->active;
  if (b->deleted && b->active == 0) delete b;
  return code;
}

// Tcl calls this when the command is deleted by name and also when the whole interpreter is
// deleted.
void deleteBound(ClientData data) {
  auto* b = static_cast<Bound*>(data);
  if (b->active > 0) {
    b->deleted = true;  // runBound frees it when the running call returns
  } else {
    delete b;
  }
}

// Background errors (from event bindings, -command callbacks run by the event loop, idle
// callbacks) go to stderr; the toolkit's own error dialog would block the program.
int backgroundError(ClientData, Tcl_Interp* in, int objc, Tcl_Obj* const objv[]) {
  // objv[1] is the message and objv[2] the return options dictionary. The stack trace under
  // -errorinfo is preferred, and the plain message is printed when there is none.
  std::string msg = objc > 1 ? textOf(objv[1]) : "";
  std::string info;
  if (objc > 2) {
    Tcl_Obj* key = newText("-errorinfo");
    // The key starts with no references; holding one across the lookup lets the matching decrement
    // free it.
    Tcl_IncrRefCount(key);
    Tcl_Obj* value = nullptr;
    if (Tcl_DictObjGet(in, objv[2], key, &value) == TCL_OK && value != nullptr) {
      info = textOf(value);
    }
    Tcl_DecrRefCount(key);
  }
  std::fprintf(stderr, "%s\n", info.empty() ? msg.c_str() : info.c_str());
  std::fflush(stderr);
  Tcl_ResetResult(in);
  return TCL_OK;
}

// Tk 8.6 gives other X clients the clipboard's bytes as it stores them, so text in the toolkit's
// form would reach them as surrogate halves. Whatever appends to the clipboard (the program, or
// a widget's own copy binding) stores standard UTF-8 through this stand-in for the `clipboard`
// command. A NUL cannot be stored (the toolkit keeps the clipboard as C strings) and is left out.
int clipboardCommand(ClientData, Tcl_Interp* in, int objc, Tcl_Obj* const objv[]) {
  std::vector<Tcl_Obj*> args(objv, objv + objc);
  // Only the command word is swapped, so subcommands other than append reach the renamed original
  // with their arguments untouched.
  args.at(0) = Tcl_NewStringObj("::qs::toolkitClipboard", -1);
  const std::string_view sub = objc > 1 ? Tcl_GetString(objv[1]) : "";
  // Tk accepts shortened subcommands, so a prefix counts: "app" matches, "appendx" does not. The
  // text to store is the last argument, after any options.
  if (objc > 2 && !sub.empty() && std::string_view("append").starts_with(sub)) {
    std::string data = textOf(objv[objc - 1]);
    std::erase(data, '\0');
    if (data.size() > static_cast<std::size_t>(INT_MAX)) data.clear();
    // Bypasses newText on purpose, since that would convert the text back to the toolkit's form.
    args.back() = Tcl_NewStringObj(data.data(), static_cast<int>(data.size()));
  }
  // Tcl_EvalObjv needs its words referenced for the whole call. This also covers the new objects,
  // which start at zero and are freed by the decrement below.
  for (Tcl_Obj* a : args) Tcl_IncrRefCount(a);
  const int code = Tcl_EvalObjv(in, objc, args.data(), 0);
  for (Tcl_Obj* a : args) Tcl_DecrRefCount(a);
  return code;
}

// Turns {"-x", "0", "-y", "5"} into (-x, 0) and (-y, 5). The i + 1 test drops an unpaired last
// element and makes an empty input give an empty result.
std::vector<std::pair<std::string, std::string>> pairs(const std::vector<std::string>& flat) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t i = 0; i + 1 < flat.size(); i += 2) out.emplace_back(flat[i], flat[i + 1]);
  return out;
}

std::filesystem::path executableDir() { return platform::toFsPath(platform::executablePath()).parent_path(); }

}  // namespace

// --- Arg -------------------------------------------------------------------------------------

Arg::Arg(Tcl_Obj* obj) : obj_(obj) { Tcl_IncrRefCount(obj_); }
// The public constructors delegate to the one taking a Tcl_Obj, which adds the reference that the
// destructor gives back. Copies share the object instead of duplicating the text.
Arg::Arg(std::string_view text) : Arg(newText(text)) {}
// A null pointer becomes an empty text.
Arg::Arg(const char* text) : Arg(newText(text ? std::string_view(text) : std::string_view())) {}
Arg::Arg(const std::string& text) : Arg(newText(text)) {}
Arg::Arg(int value) : Arg(Tcl_NewWideIntObj(value)) {}
Arg::Arg(long value) : Arg(Tcl_NewWideIntObj(value)) {}
Arg::Arg(long long value) : Arg(Tcl_NewWideIntObj(value)) {}
Arg::Arg(unsigned value) : Arg(Tcl_NewWideIntObj(value)) {}
Arg::Arg(double value) : Arg(Tcl_NewDoubleObj(value)) {}
// Tcl does the list quoting, so an item with spaces or braces stays one element. If newText throws
// part-way, the destructor still frees the list, because the delegated constructor has already
// finished.
Arg::Arg(const std::vector<std::string>& list) : Arg(Tcl_NewListObj(0, nullptr)) {
  for (const auto& item : list) Tcl_ListObjAppendElement(nullptr, obj_, newText(item));
}
Arg::Arg(const Widget& widget) : Arg(newText(widget.path())) {}
Arg::Arg(const Command& command) : Arg(newText(command.name())) {}
Arg::Arg(const Arg& other) : Arg(other.obj_) {}
Arg& Arg::operator=(const Arg& other) {
  if (this != &other) {
    // The new reference is taken before the old one is dropped, so the object survives even when
    // both sides hold the same one.
    Tcl_IncrRefCount(other.obj_);
    Tcl_DecrRefCount(obj_);
    obj_ = other.obj_;
  }
  return *this;
}
Arg::~Arg() { Tcl_DecrRefCount(obj_); }

// --- interpreter -----------------------------------------------------------------------------

bool alive() { return g_alive; }

// The common guard: work that needs a live interpreter comes through here and gets an Error
// instead of a null pointer.
Tcl_Interp* interp() {
  if (!g_alive) throw Error("the toolkit is not running");
  return g_interp;
}

void* display() {
  Tk_Window main = Tk_MainWindow(interp());
  // Happens between the destruction of "." and the end of Tk, while the interpreter still exists.
  if (main == nullptr) throw Error("no main window");
  return Tk_Display(main);
}

// The raw pointers in objv carry no references of their own; args keeps the objects alive during
// the call. Global evaluation makes names resolve the same way even when a bound command was
// called from inside a Tcl procedure.
std::string callv(const std::vector<Arg>& args) {
  Tcl_Interp* in = interp();
  std::vector<Tcl_Obj*> objv;
  objv.reserve(args.size());
  for (const auto& a : args) objv.push_back(a.obj());
  if (Tcl_EvalObjv(in, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL) != TCL_OK) {
    fail(in);
  }
  std::string result = resultText(in);
  Tcl_ResetResult(in);
  return result;
}

std::string eval(const std::string& script) {
  Tcl_Interp* in = interp();
  // Holds a reference to the script object while Tcl evaluates it.
  Arg program(script);
  if (Tcl_EvalObjEx(in, program.obj(), TCL_EVAL_GLOBAL) != TCL_OK) {
    fail(in);
  }
  std::string result = resultText(in);
  Tcl_ResetResult(in);
  return result;
}

// "a {b c}" gives "a" and "b c". The items array belongs to the list object, so obj must outlive
// the loop that copies the texts.
std::vector<std::string> splitList(const std::string& list) {
  Arg obj(list);
  int n = 0;
  Tcl_Obj** items = nullptr;
  Tcl_Interp* in = interp();
  if (Tcl_ListObjGetElements(in, obj.obj(), &n, &items) != TCL_OK) fail(in);
  std::vector<std::string> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) out.push_back(textOf(items[i]));
  return out;
}

std::string clipboardText() {
  if (eval("tk windowingsystem") != "x11") return call("clipboard", "get");  // Unicode text there
  try {
    return call("clipboard", "get", "-type", "UTF8_STRING");
  } catch (const Error& e) {
    // Only a missing UTF8_STRING target leads to the second request; other failures, such as an
    // owner that does not answer, go to the caller.
    if (std::string_view(e.what()).find("doesn't exist") == std::string_view::npos) throw;
  }
  return call("clipboard", "get");  // an owner that offers Latin-1 text only
}

void update() { call("update"); }
void updateIdletasks() { call("update", "idletasks"); }

// --- Command ---------------------------------------------------------------------------------

Command::Command(Fn fn) {
  Tcl_Interp* in = interp();
  name_ = nextName("::qs::cmd");
  // Tcl owns the Bound once the command is created. When creation fails deleteBound will not run,
  // so it is freed here before fail throws.
  auto* b = new Bound{std::move(fn)};
  if (Tcl_CreateObjCommand(in, name_.c_str(), runBound, b, deleteBound) == nullptr) {
    delete b;
    name_.clear();
    fail(in);
  }
}

// The name is the only link to the Tcl command, so moving it moves ownership, and the emptied
// source deletes nothing.
Command::Command(Command&& other) noexcept : name_(std::exchange(other.name_, {})) {}

Command& Command::operator=(Command&& other) noexcept {
  if (this != &other) {
    reset();
    name_ = std::exchange(other.name_, {});
  }
  return *this;
}

Command::~Command() { reset(); }

void Command::reset() {
  // Once the toolkit has ended, deleting the interpreter has already removed the command, and only
  // the name is left to clear.
  if (!name_.empty() && g_alive) Tcl_DeleteCommand(g_interp, name_.c_str());
  name_.clear();
}

Command bindEvent(const std::string& tag, const std::string& sequence, const std::string& percents,
                  std::function<void(const Args&)> fn, bool append) {
  Command cmd(std::move(fn));
  // With percents "%k %W" the script reads like "::qs::cmd5 %k %W", and Tk fills in the fields for
  // each event. A leading "+" adds it to the existing binding instead of replacing that. If bind
  // throws, cmd goes out of scope and takes its command with it.
  std::string script = cmd.name();
  if (!percents.empty()) script += " " + percents;
  call("bind", tag, sequence, append ? "+" + script : script);
  return cmd;
}

namespace {
void runIdle(ClientData data) {
  // Takes ownership, so the callable is freed after its single run even if it throws.
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
  try {
    (*fn)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "idle task failed: %s\n", e.what());
  }
}

// Keeps the <Destroy> commands of adopted windows by path. Entries may outlive Tk, as
// Command::reset checks g_alive first.
std::map<std::string, Command>& adopted() {
  static std::map<std::string, Command> m;
  return m;
}
}  // namespace

void whenIdle(std::function<void()> fn) {
  // Called only for its exception: without a running toolkit the callback would not be scheduled
  // to any purpose.
  interp();
  Tcl_DoWhenIdle(runIdle, new std::function<void()>(std::move(fn)));
}

// The handler only schedules the deletion, because at that moment its own command is running and
// the window is still being torn down. The idle callback has its own copies of path and deleter,
// so they stay valid when erase destroys the Command whose callable held the first ones.
void detail::deleteWithWindow(const std::string& path, std::function<void()> deleter) {
  adopted()[path] = bindEvent(path, "<Destroy>", "%W", [path, deleter](const Args& a) {
    if (a.empty() || a[0] != path) return;  // a child's <Destroy> reaches the toplevel tag too
    whenIdle([path, deleter] {
      adopted().erase(path);
      deleter();
    });
  });
}

// --- variables -------------------------------------------------------------------------------

Variable::Variable() : name_(nextName("::qs::var")) { interp(); }

// After the toolkit's end the variable went with the interpreter. No error is requested, so
// unsetting a missing variable is silent.
Variable::~Variable() {
  if (g_alive) Tcl_UnsetVar2(g_interp, name_.c_str(), nullptr, TCL_GLOBAL_ONLY);
}

std::string Variable::getText() const {
  Tcl_Interp* in = interp();
  Tcl_Obj* v = Tcl_GetVar2Ex(in, name_.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  if (v == nullptr) fail(in);
  return textOf(v);
}

void Variable::setText(const std::string& v) {
  Tcl_Interp* in = interp();
  // TCL_LEAVE_ERR_MSG puts the reason into the interpreter's result, where fail reads it.
  if (Tcl_SetVar2Ex(in, name_.c_str(), nullptr, newText(v), TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) == nullptr) {
    fail(in);
  }
}

bool BooleanVar::get() const {
  Tcl_Interp* in = interp();
  Arg text(getText());
  int b = 0;
  if (Tcl_GetBooleanFromObj(in, text.obj(), &b) != TCL_OK) fail(in);
  return b != 0;
}

// --- Photo -----------------------------------------------------------------------------------

Photo::Photo(const std::string& path) { name_ = call("image", "create", "photo", "-file", path); }

Photo::~Photo() {
  // Errors are swallowed because a destructor must not throw.
  if (!g_alive || name_.empty()) return;
  try {
    call("image", "delete", name_);
  } catch (const Error&) {
  }
}

int Photo::width() const { return std::stoi(call("image", "width", name_)); }
int Photo::height() const { return std::stoi(call("image", "height", name_)); }

// --- Style -----------------------------------------------------------------------------------

void Style::themeUse(const std::string& theme) const { call("ttk::style", "theme", "use", theme); }

std::string Style::themeInUse() const { return call("ttk::style", "theme", "use"); }

// Sends all options in one command. With an empty vector it becomes the query form of `ttk::style
// configure`, which changes nothing.
void Style::configure(const std::string& style, const std::vector<Pair>& options) const {
  std::vector<Arg> args{Arg("ttk::style"), Arg("configure"), Arg(style)};
  for (const auto& [option, value] : options) {
    args.emplace_back(option);
    args.emplace_back(value);
  }
  callv(args);
}

void Style::configure(const std::string& style, const std::string& option, const Arg& value) const {
  callv({Arg("ttk::style"), Arg("configure"), Arg(style), Arg(option), value});
}

void Style::map(const std::string& style, const std::string& option,
                const std::vector<Pair>& statesAndValues) const {
  // The pairs go out as one flat list argument: (active, red), ("", blue) becomes `active red {}
  // blue`. Order matters, since the empty state matches everything and would hide what follows it.
  std::vector<std::string> spec;
  for (const auto& [state, value] : statesAndValues) {
    spec.push_back(state);
    spec.push_back(value);
  }
  call("ttk::style", "map", style, option, spec);
}

std::string Style::configured(const std::string& style, const std::string& option) const {
  return call("ttk::style", "configure", style, option);
}

std::vector<Style::Pair> Style::mapped(const std::string& style, const std::string& option) const {
  return pairs(splitList(call("ttk::style", "map", style, option)));
}

std::string Style::lookup(const std::string& style, const std::string& option,
                          const std::string& state) const {
  // The state argument is left out, not passed empty, for the normal state.
  if (state.empty()) return call("ttk::style", "lookup", style, option);
  return call("ttk::style", "lookup", style, option, state);
}

// --- Widget ----------------------------------------------------------------------------------

Widget::Widget(const Widget& parent, const std::string& type, const std::vector<Arg>& options) {
  // The root's path is itself the separator, so it is dropped: a child of "." is ".w7", and a
  // child of that is ".w7.w8".
  std::string base = parent.path() == "." ? "" : parent.path();
  std::string path = base + "." + nextName("w");
  std::vector<Arg> args{Arg(type), Arg(path)};
  args.insert(args.end(), options.begin(), options.end());
  callv(args);
  // Set only after the command succeeded, so a failed creation leaves no window marked as owned.
  path_ = std::move(path);
  owned_ = true;
}

// Clearing the source's owned_ keeps its destructor from destroying the window that now belongs
// here.
Widget::Widget(Widget&& other) noexcept
    : path_(std::move(other.path_)), owned_(std::exchange(other.owned_, false)) {}

Widget& Widget::operator=(Widget&& other) noexcept {
  if (this != &other) {
    destroy();
    path_ = std::move(other.path_);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

Widget::~Widget() {
  if (owned_) destroy();
}

Widget Widget::wrap(const std::string& path) { return Widget(Adopt{}, path, false); }

bool Widget::exists() const {
  // Tk's commands fail once the main window is gone, so winfo may only be asked while there is
  // one.
  if (!mainWindowExists() || path_.empty()) return false;
  return call("winfo", "exists", path_) == "1";
}

std::string Widget::manager() const { return call("winfo", "manager", path_); }

std::vector<std::pair<std::string, std::string>> Widget::placeInfo() const {
  return pairs(splitList(call("place", "info", path_)));
}

std::vector<std::pair<std::string, std::string>> Widget::packInfo() const {
  return pairs(splitList(call("pack", "info", path_)));
}

// Runs from the destructor and the noexcept move assignment, so errors must not escape. A window
// already destroyed along with its parent is skipped by exists().
void Widget::destroy() {
  try {
    if (exists()) call("destroy", path_);
  } catch (const Error&) {
  }
  owned_ = false;
}

// --- windows ---------------------------------------------------------------------------------

void Window::title(const std::string& text) const { call("wm", "title", path(), text); }
std::string Window::title() const { return call("wm", "title", path()); }
void Window::geometry(const std::string& spec) const { call("wm", "geometry", path(), spec); }
std::string Window::geometry() const { return call("wm", "geometry", path()); }
void Window::minsize(int width, int height) const { call("wm", "minsize", path(), width, height); }
std::pair<int, int> Window::minsize() const {
  auto v = splitList(call("wm", "minsize", path()));
  if (v.size() != 2) throw Error("unexpected minsize answer");
  return {std::stoi(v[0]), std::stoi(v[1])};
}
void Window::iconphoto(const Photo& photo) const { call("wm", "iconphoto", path(), photo.name()); }

// Passes owned as false because ~Tk destroys "." itself, in a fixed order, before the base
// destructor runs.
Tk::Tk() : Window(Adopt{}, ".", false) {
  if (g_alive) throw Error("the toolkit is already running");
  std::string exe = platform::executablePath();
  // Must come before the first interpreter is created, since it prepares Tcl's library search and
  // encodings.
  Tcl_FindExecutable(exe.empty() ? nullptr : exe.c_str());
  Tcl_Interp* in = Tcl_CreateInterp();
  if (Tcl_Init(in) != TCL_OK || Tk_Init(in) != TCL_OK) {
    // Copied first, because the result dies with the interpreter.
    std::string msg = resultText(in);
    Tcl_DeleteInterp(in);
    throw Error("cannot start the toolkit: " + msg);
  }
  // Set before set-up is complete because eval goes through interp(). The handler below has to
  // undo both, as ~Tk does not run when the constructor throws.
  g_interp = in;
  g_alive = true;
  try {
    // File names and texts pass through the system encoding; without this, Cyrillic paths
    // break under LANG=C.
    eval("encoding system utf-8");
    // Variables named ::qs::varN can be set only once their namespace exists.
    eval("namespace eval ::qs {}");
    Tcl_CreateObjCommand(in, "::qs::bgerror", backgroundError, nullptr, nullptr);
    eval("interp bgerror {} ::qs::bgerror");
    if (eval("tk windowingsystem") == "x11") {
      // The rename comes first; creating the new command under the old name would otherwise
      // replace the original.
      eval("rename ::clipboard ::qs::toolkitClipboard");
      Tcl_CreateObjCommand(in, "::clipboard", clipboardCommand, nullptr, nullptr);
    }
  } catch (...) {
    g_alive = false;
    g_interp = nullptr;
    Tcl_DeleteInterp(in);
    throw;
  }
  // Last, so a failed start-up leaves the post queue closed.
  detail::openPosts();
}

Tk::~Tk() {
  // Stops worker posts before the updates below could run them against half-destroyed windows.
  // After mainloop it is already closed and this returns at once.
  detail::closePosts();
  try {
    if (mainWindowExists()) {
      // Hidden first, so that a start-up that failed half-way never flashes its windows while
      // the idle work maps them; then idle work: ttk's pending theme-change callback fails on a
      // destroyed root.
      call("wm", "withdraw", ".");
      for (const auto& w : splitList(call("winfo", "children", "."))) {
        // A window is its own toplevel only if it is a top-level window; wm withdraw fails for
        // other children.
        if (call("winfo", "toplevel", w) == w) call("wm", "withdraw", w);
      }
      updateIdletasks();
      call("destroy", ".");
    }
  } catch (const Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  // Idle callbacks scheduled by the destruction itself.
  while (Tcl_DoOneEvent(TCL_IDLE_EVENTS | TCL_DONT_WAIT) != 0) {
  }
  // Cleared only after the idle loop, whose callbacks delete adopted windows and may still call
  // the toolkit. It must be false before the interpreter goes: that frees bound callables, and any
  // Command or Variable they captured then leaves the interpreter alone.
  g_alive = false;
  Tcl_Interp* in = std::exchange(g_interp, nullptr);
  Tcl_DeleteInterp(in);
}

void Tk::mainloop() {
  while (Tk_GetNumMainWindows() > 0) Tcl_DoOneEvent(TCL_ALL_EVENTS);
  // The interpreter stays alive here, so objects declared after Tk can still clean up before ~Tk.
  detail::closePosts();
}

void useBundledLibraries() {
  auto dir = executableDir();
  if (dir.empty()) return;
  // The error_code overload reports a folder that is missing or unreadable as false instead of
  // throwing. The two folders are checked independently.
  std::error_code ec;
  if (std::filesystem::is_directory(dir / "tcl", ec)) {
    platform::setEnvironment("TCL_LIBRARY", platform::fromFsPath(dir / "tcl"));
  }
  if (std::filesystem::is_directory(dir / "tk", ec)) {
    platform::setEnvironment("TK_LIBRARY", platform::fromFsPath(dir / "tk"));
  }
}

}  // namespace qs::tk
