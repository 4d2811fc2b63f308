#pragma once

#include <filesystem>
#include <string>

#include "store/store_result.h"

namespace varnelo {

// One process's hold on a file: an exclusive flock on the file itself, taken
// without waiting and freed by the kernel when the hold is dropped or the
// process ends in any way (kill -9 included), so a stale hold never outlives
// its holder. SQLite locks with fcntl, which flock does not touch, so the hold
// and SQLite's own locking live side by side on the same file.
//
// The descriptor stays open for the hold's life: closing any descriptor of the
// file would drop the fcntl locks SQLite holds on it, so the hold must be let
// go only after the database on the file has been closed.
class FileHold {
 public:
  FileHold() = default;
  ~FileHold();
  FileHold(FileHold&& other) noexcept;
  FileHold& operator=(FileHold&& other) noexcept;
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;

  // How a missing file is treated.
  enum class Missing { kFail, kCreate };

  // Takes the hold. With kCreate a missing file is made with the given
  // permission bits (before the umask); an existing file keeps its own.
  // Fails with kHeld when another holder has it (naming its process where the
  // system tells), kUnwritable when the file cannot be opened for writing,
  // kWrongFile when it is missing and may not be made.
  static StoreResult<FileHold> Take(const std::filesystem::path& path, Missing missing,
                                    unsigned permissions);

  bool held() const { return fd_ >= 0; }

 private:
  explicit FileHold(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace varnelo
