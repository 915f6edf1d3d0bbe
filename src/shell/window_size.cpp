/*
 * Fits a requested window size to the screen, which the shorter overload first asks the toolkit
 * for.
 */
#include "shell/window_size.h"

#include <algorithm>
#include <string>

#include "tk/tk.h"

namespace qs {

std::pair<int, int> usableWindowSize(std::int64_t width, std::int64_t height, std::pair<int, int> screen) {
  constexpr std::int64_t kSmallest = 100;
  auto side = [](std::int64_t v, std::int64_t fallback, int screenSide) {
    if (v < kSmallest) v = fallback;
    // Capping comes after the fallback: width 50 becomes 900, then 800 on an 800-pixel screen. The
    // cap is an int, so the cast loses nothing.
    return static_cast<int>(std::min<std::int64_t>(v, std::max(screenSide, 1)));
  };
  return {side(width, 900, screen.first), side(height, 700, screen.second)};
}

std::pair<int, int> usableWindowSize(std::int64_t width, std::int64_t height) {
  return usableWindowSize(
      width, height,
      {std::stoi(tk::call("winfo", "screenwidth", ".")), std::stoi(tk::call("winfo", "screenheight", "."))});
}

}  // namespace qs
