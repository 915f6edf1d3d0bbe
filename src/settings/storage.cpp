/*
 * Keeps the last-used values in memory and mirrors them in a small key=value text file.
 * Construction fills names_ with empty entries and reads the file over them; gv and set then touch
 * memory only, so a change reaches the disk only through create_file. mutex_ guards the values and
 * fileMutex_ the rewrite, which takes fileMutex_ first and then mutex_ through names().
 */
#include "settings/storage.h"

#include "settings/text_file.h"

namespace qs {

std::unique_ptr<Storage> storage_file;

namespace {

std::vector<Storage::Entry> emptyValues() {
  return {{"latestInputPath", ""}, {"latestOutputPath", ""}, {"latestName", ""}};
}

std::string* find(std::vector<Storage::Entry>& entries, const std::string& key) {
  for (auto& e : entries) {
    if (e.first == key) return &e.second;
  }
  return nullptr;
}

}  // namespace

Storage::Storage() : names_(emptyValues()) {
  // StorageFileMissing derives from StorageError, so its handler has to come first. An exception
  // from create_file() inside that handler is not caught by the next one and leaves the
  // constructor.
  try {
    read_storage();
  } catch (const StorageFileMissing&) {
    create_file();
  } catch (const StorageError& e) {
    // A damaged file must not stop the program at every start; the next recording rewrites it.
    textfile::printLine(std::string(e.what()) + ". Last-used values are left empty");
  }
}

void Storage::read_storage() {
  const auto r = textfile::read(kStoragePath);
  if (r.status == textfile::ReadStatus::kMissing) throw StorageFileMissing(r.error);
  if (r.status != textfile::ReadStatus::kOk) throw StorageError(r.error);

  // Parsing works on a copy, taken before the lock below because names() locks the same
  // non-recursive mutex. Keys absent from the file keep the value they had.
  std::vector<Entry> next = names();
  const auto lines = textfile::splitLines(r.text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& text = lines[i].text;
    const auto eq = text.find('=');
    if (eq == std::string::npos) {
      textfile::printLine("Line " + std::to_string(i + 1) +
                          " has too few parts (no \"=\"). Error while reading storage");
      continue;
    }
    if (text.find('=', eq + 1) != std::string::npos) {
      textfile::printLine("Line " + std::to_string(i + 1) +
                          " has too many parts (more than one \"=\"). Error while reading storage");
      continue;
    }
    // Unknown keys are dropped silently, and a repeated key takes its last accepted line.
    if (std::string* slot = find(next, text.substr(0, eq))) *slot = text.substr(eq + 1);
  }
  std::lock_guard lock(mutex_);
  names_ = std::move(next);
}

void Storage::create_file() {
  // The snapshot is taken under the file lock, so the last rewrite holds the newest values.
  std::lock_guard fileLock(fileMutex_);
  std::string out;
  for (const auto& [key, value] : names()) out += key + "=" + value + "\r\n";
  try {
    textfile::writeAtomically(kStoragePath, out);
  } catch (const std::runtime_error& e) {
    throw StorageError(e.what());
  }
}

std::string Storage::gv(const std::string& key) const {
  std::lock_guard lock(mutex_);
  for (const auto& e : names_) {
    if (e.first == key) return e.second;
  }
  throw std::out_of_range("Unknown last-used value " + key);
}

void Storage::set(const std::string& key, std::string value) {
  std::lock_guard lock(mutex_);
  std::string* slot = find(names_, key);
  if (slot == nullptr) throw std::out_of_range("Unknown last-used value " + key);
  *slot = std::move(value);
}

std::vector<Storage::Entry> Storage::names() const {
  std::lock_guard lock(mutex_);
  return names_;
}

}  // namespace qs
