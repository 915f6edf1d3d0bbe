// The program's start-up sequence: storage_file, config, IC, root (App), the Ctrl-key binding,
// the event loop; then every worker is joined. Returns the exit status: 0 after a normal end,
// 1 when a step failed (its report goes to standard error).
#pragma once

namespace qs {

int runApplication();

}  // namespace qs
