#include "store/file_hold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

namespace varnelo {
namespace {

// The process that holds a flock on the file, as /proc/locks lists it (Linux);
// 0 when it cannot be told. Only the holder's lock is listed while ours failed.
long HolderOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return 0;
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    // "1: FLOCK  ADVISORY  WRITE 9425 fe:00:10953132 0 EOF"
    std::istringstream fields(line);
    std::string number, kind, mode, access, file;
    long pid = 0;
    if (!(fields >> number >> kind >> mode >> access >> pid >> file)) continue;
    if (kind == "FLOCK" && file == id) return pid;
  }
  return 0;
}

std::string Why(const std::filesystem::path& path, int error) {
  return path.string() + ": " + std::system_category().message(error);
}

}  // namespace

FileHold::~FileHold() {
  if (fd_ >= 0) ::close(fd_);
}

FileHold::FileHold(FileHold&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHold& FileHold::operator=(FileHold&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

StoreResult<FileHold> FileHold::Take(const std::filesystem::path& path, Missing missing,
                                     unsigned permissions) {
  int flags = O_RDWR | O_CLOEXEC | O_NOCTTY;
  if (missing == Missing::kCreate) flags |= O_CREAT;
  const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT && missing == Missing::kFail) {
      return StoreStatus::Failed(StoreProblem::kWrongFile, path.string() + ": no such file");
    }
    if (error == EISDIR) {
      return StoreStatus::Failed(StoreProblem::kWrongFile, path.string() + " is a folder");
    }
    return StoreStatus::Failed(StoreProblem::kUnwritable, "cannot write " + Why(path, error));
  }
  FileHold hold(fd);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
    return StoreStatus::Failed(StoreProblem::kWrongFile, path.string() + " is not a plain file");
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error != EWOULDBLOCK) {
      return StoreStatus::Failed(
          StoreProblem::kUnwritable,
          "cannot lock " + Why(path, error) + " (a collection must be on a local file system)");
    }
    const long holder = HolderOf(fd);
    std::string message = path.string() + " is in use by another process";
    if (holder > 0) message += " (process " + std::to_string(holder) + ")";
    return StoreStatus::Failed(StoreProblem::kHeld, std::move(message));
  }
  return hold;
}

}  // namespace varnelo
