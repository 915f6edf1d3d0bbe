// The process-wide root window, bound by the start-up once App's constructor has returned.
#pragma once

namespace qs {
class App;
extern App* root;
}  // namespace qs
