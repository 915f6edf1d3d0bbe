// The size a window takes for the settings `width` and `height`.
#pragma once

#include <cstdint>
#include <utility>

namespace qs {

// The size the root window takes for the settings `width` and `height`: a side below 100 pixels
// takes its default (900 or 700), and no side exceeds the screen's, so that no setting can stop
// the start or put the window out of the user's reach.
std::pair<int, int> usableWindowSize(std::int64_t width, std::int64_t height, std::pair<int, int> screen);

// The same for the screen of the running toolkit.
std::pair<int, int> usableWindowSize(std::int64_t width, std::int64_t height);

}  // namespace qs
