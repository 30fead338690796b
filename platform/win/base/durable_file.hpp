#pragma once

// Durable storage of the stand-ins' files: whole-file reads, atomic
// replacement (temporary file, fsync, rename, fsync of the directory) and
// advisory locks (flock) that serialise the processes sharing a file.

#include <filesystem>
#include <string>
#include <string_view>

namespace trivond::win {

/// An flock held on a lock file (created with mode 0600 when missing) for the
/// lifetime of the object. The descriptor is close-on-exec, so started
/// programs do not inherit the lock.
class FileLock {
public:
  enum class Mode { shared, exclusive };

  /// Waits until the lock is granted.
  FileLock(const std::filesystem::path& path, Mode mode);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  /// 0 while the lock is held; else the errno of the failure.
  int error() const {
    return error_;
  }

private:
  int fd_ = -1;
  int error_ = 0;
};

/// Reads the whole file into out; returns 0 or the errno (ENOENT: missing).
int read_whole_file(const std::filesystem::path& path, std::string& out);

/// Replaces the file with data so that readers see either the old or the new
/// content, and the new content survives a crash once this returns 0.
int write_file_atomically(const std::filesystem::path& path, std::string_view data);

} // namespace trivond::win
