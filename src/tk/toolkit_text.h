// The two forms of text at the toolkit's edge. Tk 8.6 keeps text in its own variant of UTF-8:
// a character outside the Basic Multilingual Plane (😀) as two encoded surrogate halves
// (ED A0 BD ED B8 80) and NUL as the two bytes C0 80. The layer (tk.h) converts every text it
// hands to the toolkit with toToolkitForm and every text it returns with fromToolkitForm, so the
// rest of the program sees standard UTF-8 only.
//
//   toToolkitForm("a\xF0\x9F\x98\x80")            == "a\xED\xA0\xBD\xED\xB8\x80"
//   fromToolkitForm("a\xED\xA0\xBD\xED\xB8\x80")  == "a\xF0\x9F\x98\x80"
#pragma once

#include <string>
#include <string_view>

namespace qs::tk {

// Four-byte characters become surrogate pairs and NUL becomes C0 80; every other byte stays.
std::string toToolkitForm(std::string_view utf8);

// Always well-formed UTF-8: a surrogate pair becomes its four-byte character, C0 80 a NUL, a
// lone surrogate half U+FFFD, and a byte that starts no well-formed sequence the character the
// toolkit reads it as (its Latin-1 value). Standard UTF-8 comes back unchanged.
std::string fromToolkitForm(std::string_view text);

}  // namespace qs::tk
