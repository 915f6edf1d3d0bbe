/*
 * Keeps the settings in memory and moves them between data/config.txt and the code that uses them.
 * Construction fills in the defaults and lets readConfig overlay what the file holds; saveConfig
 * and remakeConfig build the complete new text before they write, so a bad line stops them with
 * the file untouched. The three file operations end in updateValues, which runs the renderer's
 * target and then the editor's. One non-recursive mutex guards the current values and the targets,
 * and it must be free before a target runs, because targets call back into gv.
 */
#include "settings/config.h"

#include <array>
#include <limits>

#include "settings/text_file.h"

namespace qs {

std::unique_ptr<Config> config;

const char* const kDefaultConfigText =
    "# Открытие ченджлога (По умолчанию: False)\r\n"
    "changelog=False\r\n"
    "# Ширина окна (По умолчанию: 900)\r\n"
    "width=900\r\n"
    "# Высота окна (По умолчанию: 700)\r\n"
    "height=700\r\n"
    "# Начальная координата x (По умолчанию: 47)\r\n"
    "x=47\r\n"
    "# Начальная координата y (По умолчанию: 50)\r\n"
    "y=50\r\n"
    "# Межстрочный интервал (По умолчанию: 10)\r\n"
    "linespacing=10\r\n"
    "# Предельная координата x (По умолчанию: 1647)\r\n"
    "xmax=1647\r\n"
    "# Авто выключение перекраски имён (По умолчанию: False)\r\n"
    "renamingTurnOff=False\r\n"
    "# Использовать последний путь до входного изображения (По умолчанию: False)\r\n"
    "useLatestInputPath=False\r\n"
    "# Использовать последний путь до выходного изображения (По умолчанию: False)\r\n"
    "useLatestOutputPath=False\r\n"
    "# Использовать последнее имя выходного изображения (По умолчанию: False)\r\n"
    "useLatestName=False\r\n"
    "# Размер шрифта (По умолчанию: 24)\r\n"
    "fontsize=24\r\n"
    "# Поправка ширины между буквами (>0 для маленького шрифта, <0 - большого) (По умолчанию: 0)\r\n"
    "xcorrection=0\r\n"
    "# Лёгкая перезапись изображения (По умолчанию: False)\r\n"
    "lightOverwriting=False\r\n";

namespace {

constexpr const char* kCrLf = "\r\n";

// The order here is a contract: saveConfig turns a line's position into an index in this list, and
// the type codes in the constructor run parallel to it. The alternative chosen here also fixes
// each key's kind, since set refuses the other one.
OrderedValues defaultValues() {
  return OrderedValues({
      {"changelog", false},
      {"width", std::int64_t{900}},
      {"height", std::int64_t{700}},
      {"x", std::int64_t{47}},
      {"y", std::int64_t{50}},
      {"linespacing", std::int64_t{10}},
      {"xmax", std::int64_t{1647}},
      {"renamingTurnOff", false},
      {"useLatestInputPath", false},
      {"useLatestOutputPath", false},
      {"useLatestName", false},
      {"fontsize", std::int64_t{24}},
      {"xcorrection", std::int64_t{0}},
      {"lightOverwriting", false},
  });
}

// Removes the plain space only. A tab survives, so "x =\t1" becomes "x=\t1" and parseInteger trims
// the rest.
std::string withoutBlanks(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c != ' ') out += c;
  }
  return out;
}

// Empty parts are kept, so n equals signs give n + 1 parts: "x==12" yields "x", "" and "12".
// Callers take a size of exactly 2 as proof of a single "=".
std::vector<std::string> splitAtEquals(const std::string& s) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto eq = s.find('=', start);
    if (eq == std::string::npos) break;
    parts.push_back(s.substr(start, eq - start));
    start = eq + 1;
  }
  parts.push_back(s.substr(start));
  return parts;
}

bool isComment(const std::string& line) { return line.find('#') != std::string::npos; }

// Byte length of the white space character that starts at text[pos], 0 when there is none.
std::size_t leadingSpace(std::string_view text) {
  if (text.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(text[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // The other Unicode white space characters, by their UTF-8 forms.
  static constexpr std::array<std::string_view, 18> kWide = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
  };
  for (auto w : kWide) {
    if (text.substr(0, w.size()) == w) return w.size();
  }
  if (text.substr(0, 3) == "\xE3\x80\x80") return 3;
  return 0;
}

// Tries endings of 1 to 3 bytes and accepts one only if a white space character fills it exactly.
// For "12\xC2\xA0" the lone last byte does not match, and the 2-byte ending does.
std::size_t trailingSpace(std::string_view text) {
  for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    if (leadingSpace(text.substr(text.size() - n)) == n) return n;
  }
  return 0;
}

// Reads the settings file as lines, throwing ConfigError (ConfigFileMissing when absent).
std::vector<textfile::Line> readLines() {
  auto r = textfile::read(kConfigPath);
  // Absence gets its own exception type so that the constructor can report it differently from a
  // damaged file.
  if (r.status == textfile::ReadStatus::kMissing) throw ConfigFileMissing(r.error);
  if (r.status != textfile::ReadStatus::kOk) throw ConfigError(r.error);
  return textfile::splitLines(r.text);
}

void writeConfigFile(const std::string& bytes) {
  try {
    textfile::writeAtomically(kConfigPath, bytes);
  } catch (const std::runtime_error& e) {
    throw ConfigError(e.what());
  }
}

}  // namespace

bool OrderedValues::contains(const std::string& key) const {
  for (const auto& e : entries_) {
    if (e.first == key) return true;
  }
  return false;
}

const Value& OrderedValues::at(const std::string& key) const {
  for (const auto& e : entries_) {
    if (e.first == key) return e.second;
  }
  throw std::out_of_range("Unknown setting " + key);
}

Value& OrderedValues::at(const std::string& key) {
  // The cast is valid because this overload is picked only for a non-const object; it reuses the
  // lookup and its exception.
  return const_cast<Value&>(static_cast<const OrderedValues&>(*this).at(key));
}

std::string valueText(const Value& v) {
  if (const bool* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  return std::to_string(std::get<std::int64_t>(v));
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
  text = trimIntegerSpace(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The magnitude is gathered as unsigned so that the most negative value still fits.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63
                                       : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t magnitude = 0;
  bool lastWasDigit = false;
  for (char c : text) {
    if (c == '_') {
      // A "_" needs a digit right before it. The flag starts false and each "_" clears it, so
      // "_1", "-_1" and "1__0" are refused here.
      if (!lastWasDigit) return std::nullopt;
      lastWasDigit = false;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the sum cannot wrap. With 922337203685477580 gathered and a
    // positive limit, digit 7 gives a bound of 922337203685477580 and passes; digit 8 lowers it to
    // 922337203685477579 and is refused.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
    lastWasDigit = true;
  }
  if (!lastWasDigit) return std::nullopt;  // a trailing "_"
  // A magnitude of 2^63 has no positive 64-bit counterpart, so the minimum is returned directly
  // instead of by negation.
  if (negative)
    return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(magnitude);
}

std::string_view trimIntegerSpace(std::string_view text) {
  while (std::size_t n = leadingSpace(text)) text.remove_prefix(n);
  while (std::size_t n = trailingSpace(text)) text.remove_suffix(n);
  return text;
}

std::optional<bool> parseFlag(std::string_view text) {
  if (text == "True") return true;
  if (text == "False") return false;
  return std::nullopt;
}

Config::Config() : names_(defaultValues()) {
  datatypes_ = {"b0", "u3", "u3", "u3", "u3", "u2", "u3", "b0", "b0", "b0", "b0", "u2", "i2", "b0"};
  // Copied before the file is read, so these stay the built-in defaults whatever the file holds.
  baseVals_ = names_;
  try {
    // The handler for the derived ConfigFileMissing must come first, or the ConfigError one would
    // catch it. No targets are set yet, so a successful read prints the missing-renderer line.
    readConfig();
  } catch (const ConfigFileMissing&) {
    textfile::printLine("Config not found");
  } catch (const ConfigError& e) {
    // A damaged file must not stop the program at every start; the settings editor rewrites it.
    textfile::printLine(std::string(e.what()) + ". Default values are used");
  }
}

Value Config::gv(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return names_.at(name);
}

void Config::set(const std::string& name, Value value) {
  std::lock_guard lock(mutex_);
  Value& slot = names_.at(name);
  // Comparing the variant index keeps the kind fixed, which is what lets gvInt and gvBool use
  // std::get.
  if (slot.index() != value.index()) throw std::invalid_argument("Wrong kind of value for setting " + name);
  slot = value;
}

OrderedValues Config::names() const {
  std::lock_guard lock(mutex_);
  return names_;
}

void Config::readConfig() {
  const auto lines = readLines();
  // Lines are applied to a copy that is swapped in at the end, so another thread never sees a
  // half-read file, and a failed read changes nothing.
  OrderedValues next = names();
  for (const auto& line : lines) {
    if (isComment(line.text)) continue;
    const auto parts = splitAtEquals(withoutBlanks(line.text));
    if (parts.size() != 2 || !next.contains(parts[0])) continue;
    Value& slot = next.at(parts[0]);
    if (std::holds_alternative<std::int64_t>(slot)) {
      // An unusable number leaves the slot as it was: "x=1" followed by "x=oops" gives 1.
      if (auto n = parseInteger(parts[1])) slot = *n;
    } else if (auto b = parseFlag(parts[1])) {
      slot = *b;
    }
  }
  {
    // The lock ends with this block because updateValues takes the same mutex.
    std::lock_guard lock(mutex_);
    names_ = std::move(next);
  }
  updateValues();
}

void Config::saveConfig() {
  const auto lines = readLines();
  const OrderedValues values = names();
  const auto& keys = baseVals_.entries();
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    if (isComment(line.text)) {
      out += line.text;
      if (line.ended) out += kCrLf;
      continue;
    }
    const std::size_t k = i / 2;
    // With 14 keys this stops a value line from index 28 on. The message counts from 1.
    if (k >= keys.size()) {
      throw ConfigError("Line " + std::to_string(i + 1) + " of " + kConfigPath +
                        " is not a comment, but no setting has its value there");
    }
    out += keys[k].first + "=" + valueText(values.at(keys[k].first)) + kCrLf;
  }
  writeConfigFile(out);
  updateValues();
}

void Config::remakeConfig() {
  const auto lines = readLines();
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    if (isComment(line.text)) {
      out += line.text;
      if (line.ended) out += kCrLf;
      continue;
    }
    const auto parts = splitAtEquals(withoutBlanks(line.text));
    if (parts.size() != 2) {
      throw ConfigError("Line " + std::to_string(i + 1) + " of " + kConfigPath + " holds " +
                        std::to_string(parts.size() - 1) + " \"=\" instead of one");
    }
    // Names and values are taken from the file unchecked; nothing held in memory enters the text.
    out += parts[0] + "=" + parts[1] + kCrLf;
  }
  writeConfigFile(out);
  updateValues();
}

void Config::updateValues() {
  try {
    std::function<void()> renderer, editor;
    {
      std::lock_guard lock(mutex_);
      // Copies let the targets run after the lock is released, even if setPushTargets replaces the
      // originals meanwhile.
      renderer = renderer_;
      editor = editor_;
    }
    // The targets read settings through gv, so they run without the lock held.
    try {
      if (!renderer) throw std::runtime_error("Renderer does not exist yet");
      renderer();
      // Checked only after the renderer has run, so with no editor the renderer has still been
      // updated although the failure line is printed.
      if (!editor) throw std::runtime_error("Text editor does not exist yet");
      editor();
    } catch (const std::exception& e) {
      textfile::printLine(std::string(e.what()) + ". Values have not been updated");
      return;
    } catch (...) {
      textfile::printLine("Unknown failure. Values have not been updated");
      return;
    }
    textfile::printLine("Values updated");
  } catch (...) {
    // Out of memory while reporting: the push still must not fail its caller.
  }
}

void Config::setPushTargets(std::function<void()> renderer, std::function<void()> editor) {
  std::lock_guard lock(mutex_);
  renderer_ = std::move(renderer);
  editor_ = std::move(editor);
}

}  // namespace qs
