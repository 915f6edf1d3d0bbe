// Small helpers the benchmarks share: quieting the program's own diagnostics, medians,
// test screenshots written as JPEG, libpng's own PNG as the size to compare with, and peak
// memory measured in a fresh process.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "imageio/image.h"

namespace qs::bench {

// Sends standard output to /dev/null while it lives: the program's lines would drown the figures.
class Quiet {
 public:
  Quiet();
  ~Quiet();
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  int saved_;
};

double median(std::vector<double> v);
double ms(std::chrono::steady_clock::duration d);
// CPU time of all the process's threads so far, in milliseconds.
double processCpuMs();

// Writes an RGB image as a baseline JPEG of the given quality; throws when it cannot.
void writeJpeg(const std::string& path, const Image& im, int quality = 90);

// libpng's encoding at zlib level 6 with its default (adaptive) filters: the size to beat.
std::vector<std::uint8_t> libpngEncode(const Image& im);

// The process's resident memory now and its high-water mark, in bytes (Linux /proc); the
// mark can be brought down to the memory resident now.
std::size_t residentBytes();
std::size_t peakResidentBytes();
void resetPeakResident();

// Runs this benchmark's own program again with the given arguments and waits for it: peak
// memory is only meaningful in a process that did nothing else. Returns its exit status.
int runSelf(const std::vector<std::string>& args);

// "auto" for 0 (the encoder's own choice), else the number.
std::string threadsName(int threads);

}  // namespace qs::bench
