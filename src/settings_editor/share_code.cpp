/*
 * Packs a list of settings into a short base-62 text and unpacks it, and reads, writes and names
 * the presets and links that carry it. A code starts with two digits that hold the flags as bits;
 * after them comes a fixed-width field for each number, in the order of the type codes.
 * encode_config_data and decode must be given the same type list, since the code itself holds
 * neither types nor widths.
 */
#include "settings_editor/share_code.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/files.h"
#include "settings/text_file.h"

namespace qs::share {
namespace {

// d comes from digitsOf and is at most 9, so the product stays well inside 64 bits.
std::int64_t power62(int d) {
  std::int64_t p = 1;
  for (int i = 0; i < d; ++i) p *= 62;
  return p;
}

// Floor division and the matching remainder (0 <= r < m for m > 0).
std::int64_t floorMod(std::int64_t a, std::int64_t m) {
  // % takes the sign of a: -5 % 62 is -5, which becomes 57.
  const std::int64_t r = a % m;
  return r < 0 ? r + m : r;
}
std::int64_t floorDiv(std::int64_t a, std::int64_t m) { return (a - floorMod(a, m)) / m; }

// Splits UTF-8 text into characters; a byte that does not start a well-formed sequence is a
// character of its own. Each character is returned as its bytes.
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = 1;
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t want = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? (c <= 0xEF ? 3 : 1) : c >= 0xC2 ? 2 : 1;
    if (want > 1 && i + want <= text.size()) {
      bool ok = true;
      for (std::size_t k = 1; k < want; ++k)
        ok = ok && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      if (ok && textfile::isValidUtf8(text.substr(i, want))) len = want;
    }
    out.push_back(text.substr(i, len));
    i += len;
  }
  return out;
}

// A character that is no digit counts as -1, and valueOf adds that in: digit 1 followed by one
// gives 62 - 1 = 61.
std::int64_t digitValue(std::string_view ch) {
  if (ch.size() != 1) return -1;
  const auto pos = kDigits.find(ch[0]);
  return pos == std::string_view::npos ? -1 : static_cast<std::int64_t>(pos);
}

std::int64_t valueOf(const std::vector<std::string_view>& chars, std::size_t from, std::size_t count) {
  // Unsigned arithmetic: a long text wraps instead of overflowing (fields are at most a few digits).
  std::uint64_t v = 0;
  // A field cut short by the end of the text is read from the digits it has, and one past the end
  // is 0.
  for (std::size_t i = from; i < from + count && i < chars.size(); ++i)
    v = v * 62 + static_cast<std::uint64_t>(digitValue(chars[i]));
  return static_cast<std::int64_t>(v);
}

int digitsOf(const std::string& type) {
  if (type.size() != 2 || type[1] < '0' || type[1] > '9')
    throw std::invalid_argument("bad type code " + type);
  return type[1] - '0';
}

}  // namespace

// Returns n digits whatever the number: a negative one counts as 0, short ones are padded on the
// left, long ones keep their last n digits. With n = 2, 3844 is 1, 0, 0 in base 62 and comes out
// as two zeros.
std::string to_unsigned(std::int64_t number, int n) {
  if (number < 0) number = 0;
  std::string digits;
  while (number != 0) {
    digits.insert(digits.begin(), kDigits[static_cast<std::size_t>(number % 62)]);
    number /= 62;
  }
  if (digits.size() > static_cast<std::size_t>(n)) return digits.substr(digits.size() - n);
  return std::string(n - digits.size(), '0') + digits;
}

std::int64_t from_62_to_10(std::string_view text) {
  const auto chars = characters(text);
  return valueOf(chars, 0, chars.size());
}

std::string encode_config_data(const OrderedValues& values, const std::vector<std::string>& datatypes) {
  if (values.size() != datatypes.size())
    throw std::invalid_argument("values and type codes differ in number");
  std::int64_t flags = 0;
  std::string fields;
  for (std::size_t i = 0; i < datatypes.size(); ++i) {
    const std::string& type = datatypes[i];
    const Value& v = values.entries()[i].second;
    if (type == "b0") {
      // The first flag ends up in the highest bit. Two digits hold up to 3843, room for 11 flags.
      flags = flags * 2 + (std::get<bool>(v) ? 1 : 0);
      continue;
    }
    const int d = digitsOf(type);
    const std::int64_t number = std::get<std::int64_t>(v);
    if (type[0] == 'i' && number < 0) {
      // min_num - number, reduced first so that no value can overflow; the last d digits agree.
      const std::int64_t m = power62(d);
      // For -5 and d = 2: m = 3844, floorMod(-5, m) = 3839, 1922 - 3839 = -1917, and floorMod
      // gives 1927, which is 1922 + 5.
      fields += to_unsigned(floorMod(m / 2 - floorMod(number, m), m), d);
    } else {
      fields += to_unsigned(number, d);
    }
  }
  return to_unsigned(flags, 2) + fields;
}

std::vector<Value> decode(std::string_view rawData, const std::vector<std::string>& datatypes) {
  const auto chars = characters(rawData);
  std::int64_t v = valueOf(chars, 0, 2);
  std::vector<int> binary;
  for (const auto& type : datatypes) {
    if (type != "b0") continue;
    // Bits leave in reverse order, last flag first, so the loop below takes them from the back. v
    // can be negative after a character that is no digit, and floorMod still yields 0 or 1.
    binary.push_back(static_cast<int>(floorMod(v, 2)));
    v = floorDiv(v, 2);
  }
  std::vector<Value> data;
  std::size_t index = 2;
  for (const auto& type : datatypes) {
    if (type == "b0") {
      data.emplace_back(binary.back() == 1);
      binary.pop_back();
      continue;
    }
    const int d = digitsOf(type);
    std::int64_t n = valueOf(chars, index, static_cast<std::size_t>(d));
    const std::int64_t offset = power62(d) / 2;
    // 1927 is above the offset 1922 and becomes -5; 1922 itself stays positive.
    if (type[0] == 'i' && n > offset) n = -(n - offset);
    data.emplace_back(n);
    index += static_cast<std::size_t>(d);
  }
  return data;
}

std::string shareLink(std::string_view baseUrl, std::string_view presetName, std::string_view code) {
  std::string link(baseUrl);
  link += "?n=";
  link += presetName;
  link += "&d=";
  link += code;
  return link;
}

std::string presetNameFromPath(std::string_view path) {
#ifdef _WIN32
  const auto slash = path.find_last_of("/\\");  // either separator parts a Windows path
#else
  const auto slash = path.rfind('/');
#endif
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  constexpr std::string_view kExt = ".conf";
  if (name.size() >= kExt.size() && name.substr(name.size() - kExt.size()) == kExt)
    name.remove_suffix(kExt.size());
  return std::string(name);
}

// Text that is empty or holds nothing but newlines becomes "preset".
std::string presetNameFromTyped(std::string_view typed) {
  std::string name;
  for (char c : typed)
    if (c != '\n') name.push_back(c);
  return name.empty() ? "preset" : name;
}

void writePresetFile(const std::string& path, std::string_view code) {
  std::ofstream out(platform::toFsPath(path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(path + " cannot be written");
  out.write(code.data(), static_cast<std::streamsize>(code.size()));
  // Closed before the last test, because buffered bytes may fail only when they are flushed.
  out.close();
  if (!out) throw std::runtime_error(path + " cannot be written");
}

std::string readPresetFile(const std::string& path) {
  const textfile::ReadResult r = textfile::read(path);
  if (r.status != textfile::ReadStatus::kOk) throw std::runtime_error(r.error);
  std::string text;
  text.reserve(r.text.size());
  for (std::size_t i = 0; i < r.text.size(); ++i) {
    if (r.text[i] == '\r') {
      text.push_back('\n');
      // CR LF counts as one line end: "a\r\nb\rc" becomes three lines parted by "\n".
      if (i + 1 < r.text.size() && r.text[i + 1] == '\n') ++i;
    } else {
      text.push_back(r.text[i]);
    }
  }
  return text;
}

}  // namespace qs::share
