// Test and repair of the settings file by position, without any window: every value line is
// checked against the key and the kind of the default at its position. Used by the settings
// frame at every start and each time the user opens it.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "settings/config.h"

namespace qs {

enum class RepairOutcome {
  kPassed,       // the file was sound (or shorter than 28 lines but sound so far): not written
  kRepaired,     // some value lines were rebuilt; the notice was printed
  kReplaced,     // missing, not UTF-8 or beyond repair: the built-in default text was written
  kWriteFailed,  // a repair or the default text could not be written; the file is as it was
};

// Tests `path` against `baseVals` (key and default per position) and repairs it:
//  - missing, unreadable or not UTF-8: the default text is written;
//  - a value line without exactly one "=", or a 30th line: the default text is written;
//  - a wrong key or a value text of the wrong kind: from that line on every value line is
//    rebuilt as key=value CR LF, and "Config has been changed because of some errors" goes to `out`.
// Never throws: when even the default text cannot be written, one line saying so goes to `out`.
RepairOutcome checkFileValidity(const std::string& path, const OrderedValues& baseVals,
                                std::string_view defaultText, std::ostream& out);
// The same for data/config.txt against the process-wide `config`, printing to standard output.
RepairOutcome checkFileValidity();

// Replaces the whole file with `defaultText` (atomically; creates a missing data folder).
// Throws std::runtime_error when it cannot be written.
void createNewConfig(const std::string& path, std::string_view defaultText);
// The same for data/config.txt with kDefaultConfigText.
void createNewConfig();

class ConfigInfoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the file's lines (without line ends) into `info` and, for each of `n` settings, the
// text after the first "=" of value line 2i+1 up to the next "=" into `values`.
// A missing file: the default text is written and `info`/`values` keep their contents (no
// throw). A value line that is missing or has no "=" (or a file that is not UTF-8) throws
// ConfigInfoError; `info` then holds the new lines and `values` the entries so far, the rest "0".
void updateInfo(const std::string& path, std::size_t n, std::string_view defaultText,
                std::vector<std::string>& info, std::vector<std::string>& values);

}  // namespace qs
