// The settings share code: all settings as base-62 digits (two for the six flags, then each
// number in as many digits as its type code says), the preset file that holds one, and the share
// link that carries one. Headless; the settings frame wires it to its rows and dialogs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/config.h"

namespace qs::share {

inline constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The n-digit form of a non-negative number: its last n base-62 digits, zero-padded.
// A negative number is written as 0 (unsigned fields have no form for it).
std::string to_unsigned(std::int64_t number, int n);

// The value of a base-62 digit text, most significant digit first; a character outside the
// alphabet counts as -1 and the empty text is 0. Takes whole characters (UTF-8 code points).
std::int64_t from_62_to_10(std::string_view text);

// The code of `values` (in key order) under the type codes. A negative value in an unsigned
// field is written as 0, so that the code always reads back as a usable setting.
std::string encode_config_data(const OrderedValues& values, const std::vector<std::string>& datatypes);

// Decodes any text (it is not validated): missing characters count as 0, surplus ones are
// ignored, characters outside the alphabet count as -1. One value per type code, in key order.
std::vector<Value> decode(std::string_view rawData, const std::vector<std::string>& datatypes);

// Base address, "?n=", the name and "&d=", then the code; nothing is escaped.
std::string shareLink(std::string_view baseUrl, std::string_view presetName, std::string_view code);
// The preset name of a preset file: its last path part with one trailing ".conf" removed.
std::string presetNameFromPath(std::string_view path);
// The preset name typed in the link dialog: line feeds removed, "preset" when nothing is left.
std::string presetNameFromTyped(std::string_view typed);

// Preset files are UTF-8 on every system, also on Windows, whose "default code page" differs
// from one user's language to another's: a code is ASCII alone, the same bytes in every code
// page, so what either build writes the other reads alike; and a file that holds more than a
// code decodes the same on both builds, not by the Windows user's language.
// Writes the code as the file's whole content (no line end). Throws std::runtime_error.
void writePresetFile(const std::string& path, std::string_view code);
// Reads a preset file as text, CR LF and lone CR read as LF. Throws std::runtime_error when it
// cannot be read or is not UTF-8.
std::string readPresetFile(const std::string& path);

}  // namespace qs::share
