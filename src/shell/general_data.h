// The common base of every window class: its own copies of the palette colours and feature
// names, and a handle on the application-wide ttk style database. A window class derives from
// its toolkit type first, then GeneralData, so the handle is taken while the root exists.
#pragma once

#include <string>
#include <vector>

#include "tk/tk.h"

namespace qs {

// Colour of game code i (six lower-case hexadecimal digits), in palette order.
extern const std::vector<std::string> kColorArr;
// Features of the codes 16 to 19; also the editor's feature tag names.
extern const std::vector<std::string> kFeaturesArr;
// The font family every window uses (the game font registered at start).
inline constexpr const char* kFontFamily = "Minecraft Rus Regular";
// The background of every frame and dialog window.
inline constexpr const char* kBackground = "#13161d";

class GeneralData {
 public:
  GeneralData() : colorArr(kColorArr), featuresArr(kFeaturesArr) {}

  std::vector<std::string> colorArr;
  std::vector<std::string> featuresArr;
  tk::Style style;
};

// A font description {family size ?style?} for -font options.
std::vector<std::string> gameFont(int size, const std::string& styleWord = "");

}  // namespace qs
