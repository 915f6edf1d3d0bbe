// The settings model: fourteen keys in a fixed order with defaults and type codes, the
// settings file data/config.txt (read by name, rewritten by position) and the push of new
// values to the renderer and the editor, which keep copies of some settings.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qs {

// A setting's value: a flag or a (64-bit) integer. The kind of a key never changes.
using Value = std::variant<bool, std::int64_t>;

// Keys in their fixed order, with their values; iterates in key order.
class OrderedValues {
 public:
  using Entry = std::pair<std::string, Value>;
  OrderedValues() = default;
  explicit OrderedValues(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool contains(const std::string& key) const;
  // Throws std::out_of_range for a name that is not a key.
  const Value& at(const std::string& key) const;
  Value& at(const std::string& key);
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

// The built-in default text of data/config.txt: 28 lines, CR LF, 1518 bytes.
extern const char* const kDefaultConfigText;
// The settings file, relative to the working directory.
inline constexpr const char* kConfigPath = "data/config.txt";

class Config {
 public:
  // Fills the defaults and reads data/config.txt. A missing (or unreadable / non-UTF-8) file
  // leaves every default in place and prints a line; it never throws for the file.
  Config();

  // Current value of one key; throws std::out_of_range for a name that is not a key.
  // Safe to call from a render worker while the UI thread changes values.
  Value gv(const std::string& name) const;
  std::int64_t gvInt(const std::string& name) const { return std::get<std::int64_t>(gv(name)); }
  bool gvBool(const std::string& name) const { return std::get<bool>(gv(name)); }

  // Sets one key's current value (the changelog check box, the settings import). The value must
  // be of the key's kind (throws std::invalid_argument otherwise).
  void set(const std::string& name, Value value);
  // A consistent copy of all current values, in key order.
  OrderedValues names() const;
  const OrderedValues& baseVals() const { return baseVals_; }
  const std::vector<std::string>& datatypes() const { return datatypes_; }

  // Each throws ConfigError on failure (ConfigFileMissing for a missing file), leaving the file
  // unchanged and making no push; on success each ends with the push.
  // readConfig: sets every usable value line's key (found by name, the last line wins).
  void readConfig();
  // saveConfig: writes every key's current value into its value line by position (line 2k+1
  // for key k; any line without "#" is a value line); fails when such a line stands past line 27.
  void saveConfig();
  // remakeConfig: removes blanks from every line without "#"; fails unless each has one "=".
  void remakeConfig();
  // The settings push; never throws.
  void updateValues();

  // Push targets: the renderer's and the editor's updateValues. An empty function means the
  // target does not exist yet, which ends the push with its failure line.
  void setPushTargets(std::function<void()> renderer, std::function<void()> editor);

 private:
  mutable std::mutex mutex_;  // guards names_ and the push targets
  OrderedValues names_;
  OrderedValues baseVals_;
  std::vector<std::string> datatypes_;
  std::function<void()> renderer_;
  std::function<void()> editor_;
};

class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The settings file (or its folder) does not exist.
class ConfigFileMissing : public ConfigError {
 public:
  using ConfigError::ConfigError;
};

// The written form of a value: "True"/"False" or decimal.
std::string valueText(const Value& v);

// A whole decimal integer as the settings file holds it: optional white space, an optional "+"
// or "-", digits (a single "_" allowed between two digits), optional white space. Empty when
// the text is anything else or does not fit in 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text);
// The text without the white space (ASCII or Unicode) that an integer text may carry around it.
std::string_view trimIntegerSpace(std::string_view text);
// "True" or "False", exactly; empty for any other text.
std::optional<bool> parseFlag(std::string_view text);

// The process-wide settings, built second at start-up.
extern std::unique_ptr<Config> config;

}  // namespace qs
