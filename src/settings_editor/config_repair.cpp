#include "settings_editor/config_repair.h"

#include <filesystem>
#include <iostream>
#include <optional>

#include "platform/files.h"
#include "settings/text_file.h"
#include "settings_editor/integer_text.h"

namespace qs {
namespace {

constexpr const char* kChangedNotice = "Config has been changed because of some errors";

std::string expectedValueText(const Value& def) {
  return std::holds_alternative<bool>(def) ? valueText(def) : std::to_string(std::get<std::int64_t>(def));
}

bool fitsKind(const Value& def, const std::string& text) {
  return std::holds_alternative<bool>(def) ? isFlagWord(text) : isIntegerText(text);
}

// The repaired content, or nullopt when the file cannot be repaired line by line.
std::optional<std::string> repairedContent(const std::vector<textfile::Line>& lines,
                                           const OrderedValues& baseVals, bool& changed) {
  const auto& base = baseVals.entries();
  changed = false;
  std::string out;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const textfile::Line& line = lines[index];
    if (index % 2 == 1) {
      const std::size_t k = index / 2;
      const auto eq = line.text.find('=');
      // Tested even after an earlier repair: one such line discards all that was rebuilt before
      // it.
      if (eq == std::string::npos || line.text.find('=', eq + 1) != std::string::npos) return std::nullopt;
      if (k >= base.size()) return std::nullopt;
      std::string key = line.text.substr(0, eq);
      std::string value = line.text.substr(eq + 1);
      if (key != base[k].first) {
        changed = true;
        key = base[k].first;
      }
      // Judged by the default's kind, not by the file's key, so "Width=900" loses only its key and
      // keeps 900.
      if (!fitsKind(base[k].second, value)) {
        changed = true;
        value = expectedValueText(base[k].second);
      }
      // changed is not reset per line, so after the first repair sound value lines are rebuilt
      // too, which gives them CR LF.
      if (changed) {
        out += key + "=" + value + "\r\n";
        continue;
      }
    }
    out += line.text;
    if (line.ended) out += "\r\n";
  }
  return out;
}

}  // namespace

void createNewConfig(const std::string& path, std::string_view defaultText) {
  const std::filesystem::path p = platform::toFsPath(path);
  std::error_code ec;
  // A failure goes into ec and is not reported here; the write below then throws.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  textfile::writeAtomically(path, defaultText);
}

RepairOutcome checkFileValidity(const std::string& path, const OrderedValues& baseVals,
                                std::string_view defaultText, std::ostream& out) {
  auto replace = [&]() {
    try {
      createNewConfig(path, defaultText);
      return RepairOutcome::kReplaced;
    } catch (const std::exception& e) {
      out << "Config could not be written: " << e.what() << std::endl;
      return RepairOutcome::kWriteFailed;
    }
  };

  const textfile::ReadResult read = textfile::read(path);
  if (read.status != textfile::ReadStatus::kOk) return replace();

  bool changed = false;
  const auto content = repairedContent(textfile::splitLines(read.text), baseVals, changed);
  if (!content) return replace();
  if (!changed) return RepairOutcome::kPassed;
  try {
    textfile::writeAtomically(path, *content);
  } catch (const std::exception&) {
    // A repaired text that cannot be saved gives way to the default text; if that fails too,
    // replace() prints the reason.
    return replace();
  }
  out << kChangedNotice << std::endl;
  return RepairOutcome::kRepaired;
}

void updateInfo(const std::string& path, std::size_t n, std::string_view defaultText,
                std::vector<std::string>& info, std::vector<std::string>& values) {
  const textfile::ReadResult read = textfile::read(path);
  if (read.status == textfile::ReadStatus::kMissing) {
    createNewConfig(path, defaultText);
    return;
  }
  if (read.status != textfile::ReadStatus::kOk) throw ConfigInfoError(read.error);
  info.clear();
  for (auto& line : textfile::splitLines(read.text)) info.push_back(std::move(line.text));
  // Filled before the loop, so that a throw leaves "0" for the setting at fault and those after
  // it.
  values.assign(n, "0");
  for (std::size_t i = 0; i < n; ++i) {
    if (2 * i + 1 >= info.size())
      throw ConfigInfoError("setting " + std::to_string(i) + " has no value line");
    const std::string& line = info[2 * i + 1];
    const auto eq = line.find('=');
    if (eq == std::string::npos)
      throw ConfigInfoError("value line of setting " + std::to_string(i) + " has no \"=\"");
    const auto next = line.find('=', eq + 1);
    // "height=b=c" has eq = 6 and next = 8, so one character is taken: "b".
    values[i] = line.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1);
  }
}

RepairOutcome checkFileValidity() {
  return checkFileValidity(kConfigPath, config->baseVals(), kDefaultConfigText, std::cout);
}

void createNewConfig() { createNewConfig(kConfigPath, kDefaultConfigText); }

}  // namespace qs
