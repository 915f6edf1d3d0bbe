#include "settings_editor/integer_text.h"

#include "settings/config.h"

namespace qs {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Splits an integer text into its sign and its digits (underscores dropped).
bool decompose(std::string_view text, bool& negative, std::string& digits) {
  // The same white space as the settings model accepts when it reads the file.
  text = trimIntegerSpace(text);
  std::size_t b = 0, e = text.size();
  negative = false;
  if (b < e && (text[b] == '+' || text[b] == '-')) {
    negative = text[b] == '-';
    ++b;
  }
  if (b == e) return false;
  digits.clear();
  for (std::size_t i = b; i < e; ++i) {
    const char c = text[i];
    if (isDigit(c)) {
      digits.push_back(c);
    } else if (c == '_' && i > b && i + 1 < e && isDigit(text[i - 1]) && isDigit(text[i + 1])) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

bool isFlagWord(std::string_view text) { return parseFlag(text).has_value(); }

bool isIntegerText(std::string_view text) {
  bool negative;
  std::string digits;
  return decompose(text, negative, digits);
}

std::optional<std::string> plainDecimal(std::string_view text) {
  bool negative;
  std::string digits;
  if (!decompose(text, negative, digits)) return std::nullopt;
  const auto first = digits.find_first_not_of('0');
  if (first == std::string::npos) return std::string("0");
  std::string out = negative ? "-" : "";
  out.append(digits, first);
  return out;
}

std::optional<std::int64_t> parseIntegerText(std::string_view text) { return parseInteger(text); }

}  // namespace qs
