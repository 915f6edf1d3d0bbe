// The value texts of the settings file: the flag words and the integer text (optional white
// space, an optional sign, decimal digits with single "_" between digits, optional white space).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qs {

bool isFlagWord(std::string_view text);
bool isIntegerText(std::string_view text);

// The plain decimal form of an integer text ("-" for a negative number, no "+", no leading
// zeros, no blanks, no "_"); nullopt when the text is not an integer text. Works on the digits
// themselves, so there is no range limit.
std::optional<std::string> plainDecimal(std::string_view text);

// The value of an integer text; nullopt when it is not one or does not fit 64 bits.
std::optional<std::int64_t> parseIntegerText(std::string_view text);

}  // namespace qs
