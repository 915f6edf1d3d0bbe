// What the systems' file sources share: the temporary files' name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qs::platform {

// ".quillsnap-", eight hex digits of the process id, "-", eight of a counter, ".tmp".
std::string temporaryFileName(std::uint32_t processId, std::uint32_t counter);

}  // namespace qs::platform
