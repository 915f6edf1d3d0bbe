// Whole-file text reading and atomic rewriting for the two small files of data/: strict
// UTF-8, the three line ends CR LF, LF and lone CR, and writes that never leave a half file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qs::textfile {

enum class ReadStatus { kOk, kMissing, kUnreadable, kNotUtf8 };

struct ReadResult {
  ReadStatus status = ReadStatus::kOk;
  std::string text;   // the whole content when status is kOk
  std::string error;  // a one-line description otherwise
};

// The largest file read: far more than any of the program's text files holds.
inline constexpr std::uint64_t kMaxBytes = 1024 * 1024;

// Reads a whole file; it is "missing" when it or one of its folders does not exist, and
// unreadable when it is not a regular file (a pipe, a device, a folder) or is larger than
// kMaxBytes. Never waits for a writer.
ReadResult read(const std::string& path);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

struct Line {
  std::string text;    // without its line end
  bool ended = false;  // whether a line end followed it
};

// Splits at CR LF, LF and lone CR. Text after the last line end makes a last line without one;
// an empty text has no lines.
std::vector<Line> splitLines(std::string_view text);

// Replaces the file's whole content: a temporary file beside it (platform/files.h) is written,
// flushed and renamed over it, so readers see the old or the new content only. An existing file without write
// permission stays as it is and the write fails. Throws std::runtime_error with a description.
void writeAtomically(const std::string& path, std::string_view bytes);

// Writes one diagnostic line to standard output and flushes it.
void printLine(std::string_view line);

}  // namespace qs::textfile
