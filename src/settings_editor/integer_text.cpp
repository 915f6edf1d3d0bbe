#include "settings_editor/integer_text.h"

#include "settings/config.h"

namespace qs {

bool isFlagWord(std::string_view text) { return parseFlag(text).has_value(); }

// One parser with the settings model, so that a text the rows save is a value the model reads:
// a number beyond 64 bits is no usable number, here as there.
bool isIntegerText(std::string_view text) { return parseInteger(text).has_value(); }

std::optional<std::string> plainDecimal(std::string_view text) {
  const auto n = parseInteger(text);
  if (!n) return std::nullopt;
  return std::to_string(*n);
}

std::optional<std::int64_t> parseIntegerText(std::string_view text) { return parseInteger(text); }

}  // namespace qs
