// A thin C++ layer over the Tcl/Tk C API: the interpreter's lifetime, calls of toolkit
// commands with each argument its own Tcl object, C++ callables bound as Tcl commands,
// toolkit variables, photo images, the ttk style database and small widget types.
//
// Everything here runs on the user-interface thread (the thread that built `Tk`). Worker
// threads reach widgets only through tk::post (poster.h).
//
// User text is never pasted into a script: `call` hands every argument to the command as a
// separate object, so a text like "[exit] $x {" is shown verbatim. `eval` is for constant
// program text only.
//
// Texts cross here in standard UTF-8 both ways: what goes to the toolkit is converted to its own
// form, and what comes back (results, command arguments, variables, list elements, errors) is
// standard again (toolkit_text.h); on X11 the clipboard holds standard UTF-8 for other programs.
//
// Usage:
//   qs::tk::Tk app;                                  // interpreter + root window "."
//   qs::tk::Widget label(app, "ttk::label", "-text", userText);
//   label.place("-relx", 0.5, "-rely", 0.5, "-anchor", "center");
//   qs::tk::Command quit([&](const qs::tk::Args&) { app.destroy(); });
//   qs::tk::Widget button(app, "ttk::button", "-text", "Quit", "-command", quit);
//   button.pack();
//   std::string text = label.cget("-text");          // reads back "[exit] $x {" unchanged
//   app.mainloop();                                  // until "." is destroyed
//
// Toolkit failures throw qs::tk::Error. A C++ exception thrown by a bound command becomes a
// Tcl error that ends that command only; errors of event handlers are printed to stderr.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

struct Tcl_Interp;
struct Tcl_Obj;

namespace qs::tk {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Widget;
class Command;

// One argument of a toolkit command: a Tcl object made from a text, a number, a list of texts,
// a widget (its path) or a command (its name).
class Arg {
 public:
  Arg(std::string_view text);
  Arg(const char* text);
  Arg(const std::string& text);
  Arg(int value);
  Arg(long value);
  Arg(long long value);
  Arg(unsigned value);
  Arg(double value);
  Arg(const std::vector<std::string>& list);
  Arg(const Widget& widget);
  Arg(const Command& command);
  Arg(const Arg& other);
  Arg& operator=(const Arg& other);
  ~Arg();

  Tcl_Obj* obj() const { return obj_; }

 private:
  explicit Arg(Tcl_Obj* obj);
  Tcl_Obj* obj_;
};

// --- the interpreter -------------------------------------------------------------------------

// True between the construction of `Tk` and the end of its destructor.
bool alive();
// The interpreter of the running `Tk` (throws Error when there is none).
Tcl_Interp* interp();
// The Xlib Display* of the main window, as void* (no X headers needed by callers).
void* display();

// Calls one toolkit command; each argument is its own object. Returns the command's result.
std::string callv(const std::vector<Arg>& args);
template <class... A>
std::string call(A&&... args) {
  return callv(std::vector<Arg>{Arg(std::forward<A>(args))...});
}
// Evaluates constant program text (never text that holds user input).
std::string eval(const std::string& script);
// Splits a Tcl list into its elements; throws Error for a malformed list.
std::vector<std::string> splitList(const std::string& list);
// The clipboard's text. On X11 asked for as UTF-8 first: `clipboard get` alone asks for Latin-1
// text, in which other programs cannot give Cyrillic or emoji. Throws Error when the clipboard holds no
// text (the message says the selection "doesn't exist") or its owner does not answer.
std::string clipboardText();
// Runs pending events (`update`) or idle callbacks only (`update idletasks`).
void update();
void updateIdletasks();

// --- commands bound to C++ callables ---------------------------------------------------------

// The arguments a command received, its own name excluded.
using Args = std::vector<std::string>;

// A Tcl command that runs a C++ callable; the command is deleted with this object. The callable
// may return a text as the command's result. Safe to delete while the command runs (the window
// whose button ran it may be destroyed by it).
class Command {
 public:
  using Fn = std::function<std::string(const Args&)>;
  Command() = default;
  explicit Command(Fn fn);
  // Also takes callables that give no result, with or without the arguments.
  template <class F>
  requires(!std::is_same_v<std::decay_t<F>, Command> &&
           !std::is_same_v<std::decay_t<F>, Fn>) explicit Command(F fn)
      : Command(adapt(std::move(fn))) {}
  Command(Command&& other) noexcept;
  Command& operator=(Command&& other) noexcept;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  ~Command();

  const std::string& name() const { return name_; }
  bool empty() const { return name_.empty(); }

 private:
  template <class F>
  static Fn adapt(F f) {
    if constexpr (std::is_invocable_v<F, const Args&>) {
      if constexpr (std::is_convertible_v<std::invoke_result_t<F, const Args&>, std::string>) {
        return Fn(std::move(f));
      } else {
        return [f = std::move(f)](const Args& a) {
          f(a);
          return std::string();
        };
      }
    } else {
      return [f = std::move(f)](const Args&) {
        f();
        return std::string();
      };
    }
  }
  void reset();
  std::string name_;
};

// Binds a C++ callable to an event pattern of a binding tag (a window path or class). The
// fields listed in `percents` (e.g. "%k %W") are substituted by the toolkit and passed as the
// callable's arguments. The binding lasts as long as the returned command.
Command bindEvent(const std::string& tag, const std::string& sequence, const std::string& percents,
                  std::function<void(const Args&)> fn, bool append = false);

// Same as bindEvent; call it qualified (tk::bind), or argument lookup may find std::bind.
inline Command bind(const std::string& tag, const std::string& sequence, const std::string& percents,
                    std::function<void(const Args&)> fn, bool append = false) {
  return bindEvent(tag, sequence, percents, std::move(fn), append);
}

// Runs `fn` once when the event loop is next idle (also during the orderly end of `Tk`).
void whenIdle(std::function<void()> fn);

// --- toolkit variables -----------------------------------------------------------------------

class Variable {
 public:
  Variable();
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;
  ~Variable();
  const std::string& name() const { return name_; }

 protected:
  std::string getText() const;
  void setText(const std::string& v);

 private:
  std::string name_;
};

class StringVar : public Variable {
 public:
  explicit StringVar(const std::string& value = "") { set(value); }
  std::string get() const { return getText(); }
  void set(const std::string& v) { setText(v); }
};

class BooleanVar : public Variable {
 public:
  explicit BooleanVar(bool value = false) { set(value); }
  // Any Tcl boolean text ("1", "true", "yes", ...); throws Error for other text.
  bool get() const;
  void set(bool v) { setText(v ? "1" : "0"); }
};

// --- photo images ----------------------------------------------------------------------------

// A photo image read from a file (PNG, GIF, PPM); throws Error when the toolkit cannot read it.
class Photo {
 public:
  explicit Photo(const std::string& path);
  Photo(const Photo&) = delete;
  Photo& operator=(const Photo&) = delete;
  ~Photo();
  const std::string& name() const { return name_; }
  int width() const;
  int height() const;

 private:
  std::string name_;
};

// --- the ttk style database ------------------------------------------------------------------

// A handle on the application-wide style database; every handle acts on the same database.
class Style {
 public:
  using Pair = std::pair<std::string, std::string>;  // (option or state spec, value)
  void themeUse(const std::string& theme) const;
  std::string themeInUse() const;
  void configure(const std::string& style, const std::vector<Pair>& options) const;
  void configure(const std::string& style, const std::string& option, const Arg& value) const;
  // Sets the state map of one option: (state spec, value) pairs, first match wins.
  void map(const std::string& style, const std::string& option,
           const std::vector<Pair>& statesAndValues) const;
  // The option's configured value ("" when unset) and its state map as read back.
  std::string configured(const std::string& style, const std::string& option) const;
  std::vector<Pair> mapped(const std::string& style, const std::string& option) const;
  // The value the style gives an option in the given state ("" = normal).
  std::string lookup(const std::string& style, const std::string& option,
                     const std::string& state = "") const;
};

// --- widgets ---------------------------------------------------------------------------------

// A widget by its path. Constructing one with a parent creates the toolkit widget; the C++
// object destroys it when it goes (unless the window is already gone).
class Widget {
 public:
  // Creates a widget of `type` (e.g. "ttk::label", "text", "frame") under `parent`, named
  // uniquely, with the given option/value arguments.
  template <class... A>
  requires(!(std::is_same_v<std::decay_t<A>, std::vector<Arg>> || ...))
      Widget(const Widget& parent, const std::string& type, A&&... options)
      : Widget(parent, type, std::vector<Arg>{Arg(std::forward<A>(options))...}) {}
  Widget(const Widget& parent, const std::string& type, const std::vector<Arg>& options);
  Widget(Widget&& other) noexcept;
  Widget& operator=(Widget&& other) noexcept;
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;
  virtual ~Widget();

  // Refers to an existing path without owning it (no destroy at the end).
  static Widget wrap(const std::string& path);

  const std::string& path() const { return path_; }
  bool exists() const;
  // Calls a subcommand of the widget: w.invoke("insert", "1.0", text).
  template <class... A>
  std::string invoke(A&&... args) const {
    std::vector<Arg> v{Arg(path_), Arg(std::forward<A>(args))...};
    return callv(v);
  }
  template <class... A>
  void configure(A&&... options) const {
    invoke("configure", std::forward<A>(options)...);
  }
  std::string cget(const std::string& option) const { return invoke("cget", option); }
  template <class... A>
  void place(A&&... options) const {
    callv({Arg("place"), Arg(path_), Arg(std::forward<A>(options))...});
  }
  template <class... A>
  void pack(A&&... options) const {
    callv({Arg("pack"), Arg(path_), Arg(std::forward<A>(options))...});
  }
  template <class... A>
  void grid(A&&... options) const {
    callv({Arg("grid"), Arg(path_), Arg(std::forward<A>(options))...});
  }
  void packForget() const { call("pack", "forget", path_); }
  // The window's manager ("pack", "place", "grid" or "" when unmanaged).
  std::string manager() const;
  // `place info` / `pack info` as option -> value pairs.
  std::vector<std::pair<std::string, std::string>> placeInfo() const;
  std::vector<std::pair<std::string, std::string>> packInfo() const;
  // Destroys the toolkit window now (nothing when it is gone).
  void destroy();

 protected:
  struct Adopt {};
  Widget(Adopt, std::string path, bool owned) : path_(std::move(path)), owned_(owned) {}

 private:
  std::string path_;
  bool owned_ = false;
};

// Common window-manager calls of the root and top-level windows.
class Window : public Widget {
 public:
  using Widget::Widget;
  void title(const std::string& text) const;
  std::string title() const;
  void geometry(const std::string& spec) const;
  std::string geometry() const;
  void minsize(int width, int height) const;
  std::pair<int, int> minsize() const;
  // The icon of this window only (`wm iconphoto` without -default).
  void iconphoto(const Photo& photo) const;
};

// The classic (not themed) frame.
class Frame : public Widget {
 public:
  template <class... A>
  explicit Frame(const Widget& parent, A&&... options)
      : Widget(parent, "frame", std::forward<A>(options)...) {}
};

// The classic top-level window; a separate window whose master is `parent`.
class Toplevel : public Window {
 public:
  template <class... A>
  explicit Toplevel(const Widget& parent, A&&... options)
      : Window(parent, "toplevel", std::forward<A>(options)...) {}
};

// The root window "." and with it the interpreter. One at a time per process, made and used on
// the user-interface thread.
class Tk : public Window {
 public:
  Tk();
  Tk(const Tk&) = delete;
  Tk& operator=(const Tk&) = delete;
  // Orderly end: idle callbacks run, "." is destroyed, the interpreter is deleted; posts made
  // after this are dropped.
  ~Tk() override;

  // Runs the event loop until "." is destroyed; then worker posts are dropped.
  void mainloop();
};

namespace detail {
void deleteWithWindow(const std::string& path, std::function<void()> deleter);
}

// Hands a heap-made window object to the toolkit: it is deleted (when idle) once its window is
// destroyed, by the user through the window frame, by the program or at the end.
//   Changelog& w = tk::adopt(std::make_unique<Changelog>(...));
template <class T>
T& adopt(std::unique_ptr<T> window) {
  T* w = window.release();
  detail::deleteWithWindow(w->path(), [w] { delete w; });
  return *w;
}

// Sets TCL_LIBRARY / TK_LIBRARY to the folders tcl / tk beside the executable when those exist
// (a bundled build); otherwise the system's libraries are used. Call before building `Tk`.
void useBundledLibraries();

}  // namespace qs::tk
