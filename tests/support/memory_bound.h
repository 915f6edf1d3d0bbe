// Runs a piece of a test in a child process whose address space is bounded, so that a fault
// that would take gigabytes fails there instead of taking the machine's memory.
#pragma once

#include <cstdint>
#include <functional>

namespace qs::testing {

// True in sanitizer builds, which reserve terabytes of address space up front: there the
// bound cannot be set, and the child runs without it.
bool addressSpaceBoundIsOff();

// Forks; the child bounds its address space to `bytes`, sends its standard output to
// /dev/null, runs `body` and exits with what it returns. Gives the child's exit status, or
// -1 when a signal ended it.
int runWithinAddressSpace(std::uint64_t bytes, const std::function<int()>& body);

}  // namespace qs::testing
