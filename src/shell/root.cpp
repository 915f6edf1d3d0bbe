#include "shell/root.h"

namespace qs {
App* root = nullptr;
}  // namespace qs
