/*
 * Holds the palette and feature tables that each GeneralData copies, and builds font descriptions
 * as lists.
 */
#include "shell/general_data.h"

namespace qs {

const std::vector<std::string> kColorArr = {
    "be0000", "fe3f3f", "d9a334", "fefe3f", "00be00", "3ffe3f", "3ffefe",
    "00bebe", "0000be", "3f3ffe", "fe3ffe", "be00be", "ffffff", "bebebe",
    "3f3f3f", "000000", "bebebe", "bebebe", "bebebe", "bebebe", "ffffff",
};

const std::vector<std::string> kFeaturesArr = {"bold", "italic", "underline", "overstrike"};

std::vector<std::string> gameFont(int size, const std::string& styleWord) {
  std::vector<std::string> font{kFontFamily, std::to_string(size)};
  // Without a style word the list has two elements, not an empty third one.
  if (!styleWord.empty()) font.push_back(styleWord);
  return font;
}

}  // namespace qs
