/*
 * POSIX helpers that return 0 or an errno and retry calls interrupted by EINTR.
 * write_file_atomically writes to a temporary file in the target's directory, then flushes it,
 * renames it over the target and syncs the directory. FileLock holds a blocking flock on its
 * descriptor until destruction.
 */
#include "win/base/durable_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace trivond::win {

namespace {

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    // A short write leaves the rest of the data to send on the next pass.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int sync_directory(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

} // namespace

FileLock::FileLock(const std::filesystem::path& path, Mode mode) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  const int op = mode == Mode::exclusive ? LOCK_EX : LOCK_SH;
  // flock waits until granted; on a hard failure the descriptor is closed and fd_ reset so the
  // destructor closes nothing.
  while (::flock(fd_, op) != 0) {
    if (errno == EINTR)
      continue;
    error_ = errno;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0)
    ::close(fd_);
}

int read_whole_file(const std::filesystem::path& path, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  char buffer[8192];
  int err = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      err = errno;
      break;
    }
    if (n == 0)
      break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return err;
}

int write_file_atomically(const std::filesystem::path& path, std::string_view data) {
  auto dir = path.parent_path();
  // The temporary sits beside the target so rename stays on one filesystem; mkostemp replaces
  // XXXXXX with a unique suffix.
  std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    return errno;
  int err = write_all(fd, data);
  // Flushing before the rename keeps the new name from pointing at unwritten data after a crash.
  if (err == 0 && ::fsync(fd) != 0)
    err = errno;
  // A close error is recorded only when no earlier step failed.
  if (::close(fd) != 0 && err == 0)
    err = errno;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
    err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return err;
  }
  // Syncing the directory makes the rename itself survive a crash.
  return sync_directory(dir);
}

} // namespace trivond::win
