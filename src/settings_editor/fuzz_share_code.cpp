// Any text decodes without failing, and its settings encode to a code that reads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "settings_editor/share_code.h"

namespace {
// Six flags share the first two digits of a code; the numbers take 5 x 3 + 2 x 2 + 2 = 21 more,
// which gives the 23 tested below.
const std::vector<std::string> kTypes = {"b0", "u3", "u3", "u3", "u3", "u2", "u3",
                                         "b0", "b0", "b0", "b0", "u2", "i2", "b0"};

// The keys are made up: the encoder goes by position and reads only the values.
qs::OrderedValues asValues(const std::vector<qs::Value>& decoded) {
  std::vector<qs::OrderedValues::Entry> entries;
  for (std::size_t i = 0; i < decoded.size(); ++i) entries.emplace_back("k" + std::to_string(i), decoded[i]);
  return qs::OrderedValues(std::move(entries));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = qs::share::decode(text, kTypes);
  if (decoded.size() != kTypes.size()) std::abort();
  const std::string code = qs::share::encode_config_data(asValues(decoded), kTypes);
  if (code.size() != 23) std::abort();
  for (char c : code)
    if (qs::share::kDigits.find(c) == std::string_view::npos) std::abort();
  // Compares codes, not the input, since the input may be short or hold characters that are no
  // digits.
  if (qs::share::encode_config_data(asValues(qs::share::decode(code, kTypes)), kTypes) != code) std::abort();
  (void)qs::share::from_62_to_10(text);
  return 0;
}
