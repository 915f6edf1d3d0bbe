// A save killed half-way, made on purpose: the save runs in a child process whose files may
// not grow past a few bytes, so the system ends it (SIGXFSZ) in the middle of its write, as a
// kill during a save would.
#pragma once

#include <functional>

namespace qs::testing {

// Runs `save` in a child process and returns the signal that ended it (0 when it ended by
// itself, -1 when no child could be made).
int killedDuringSave(const std::function<void()>& save);

}  // namespace qs::testing
