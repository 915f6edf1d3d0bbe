// The value texts of the settings file: the flag words and the integer text (optional white
// space, an optional sign, decimal digits with single "_" between digits, optional white space)
// whose number fits in 64 bits, the settings model's integers. A longer number counts as no
// integer text, like any other text that is not one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qs {

bool isFlagWord(std::string_view text);
bool isIntegerText(std::string_view text);

// The plain decimal form of an integer text ("-" for a negative number, no "+", no leading
// zeros, no blanks, no "_"); nullopt when the text is not an integer text.
std::optional<std::string> plainDecimal(std::string_view text);

// The value of an integer text; nullopt when the text is not one.
std::optional<std::int64_t> parseIntegerText(std::string_view text);

}  // namespace qs
