// The tag table: what the editor hands the renderer for one image request. One row per line of
// the editor's text, one cell per character (line breaks excluded). Plain values: a table given
// to a render worker is never changed afterwards.
#pragma once

#include <string>
#include <vector>

namespace qs {

struct TagCell {
  std::string ch;       // exactly one character, UTF-8 encoded
  std::string color;    // six hexadecimal digits ("ffffff" for uncoloured, once the editor filled it)
  std::string feature;  // "", "bold", "italic", "underline" or "overstrike"
  bool operator==(const TagCell&) const = default;
};

using TagRow = std::vector<TagCell>;
using TagTable = std::vector<TagRow>;

}  // namespace qs
