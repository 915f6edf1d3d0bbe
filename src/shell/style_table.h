// The derived colours of the palette button styles.
#pragma once

#include <string>

namespace qs {

// The hover colour: eight fixed digit-pair replacements applied one after another.
std::string hoverColor(const std::string& color);
// The text colour: each channel 255 minus its value, two lower-case digits.
std::string textColor(const std::string& color);

}  // namespace qs
