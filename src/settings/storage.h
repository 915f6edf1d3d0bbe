// The last-used values (screenshot path, output directory, file name of the last saved image)
// and their file data/storage.txt.
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qs {

inline constexpr const char* kStoragePath = "data/storage.txt";

class Storage {
 public:
  using Entry = std::pair<std::string, std::string>;

  // Sets the empty defaults, reads the file and creates it when it is missing. A file that
  // cannot be read or is not UTF-8 leaves the values empty and prints a line; a missing file
  // that cannot be made throws StorageError.
  Storage();

  // Reads the file into the values; throws StorageFileMissing / StorageError.
  void read_storage();
  // Rewrites the whole file from the current values (atomically; safe from several threads).
  // Throws StorageError when the file cannot be written (it then stays as it was).
  void create_file();
  // Throws std::out_of_range for a key that is not one of the three.
  std::string gv(const std::string& key) const;
  // Assigns one of the three keys (throws std::out_of_range otherwise).
  void set(const std::string& key, std::string value);
  std::vector<Entry> names() const;

 private:
  mutable std::mutex mutex_;  // guards names_
  std::mutex fileMutex_;      // one rewrite of the file at a time
  std::vector<Entry> names_;
};

class StorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// data/storage.txt (or its folder) does not exist.
class StorageFileMissing : public StorageError {
 public:
  using StorageError::StorageError;
};

// The process-wide last-used values, made first at start-up.
extern std::unique_ptr<Storage> storage_file;

}  // namespace qs
