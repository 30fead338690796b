/*
 * Finds the key's state file and gives exclusive access to it across processes. The lock is an
 * flock on a separate .lock file. A read loads the whole file and parses it through the per-thread
 * cache. A write goes to a temporary file that is synced and renamed over the state file, after
 * which the directory is synced. Callers take the lock before reading or writing and hold it until
 * unlock or destruction, since closing the descriptor drops it. Errors come back as text for the
 * caller to report, and a missing file or directory is told apart from other failures.
 */
#include "platform/qv_manager/state_file.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/qv_manager/state_cache.hpp"
#include "platform/qv_manager/state_json.hpp"

namespace qvsim {

namespace {

/// A state file is a few kilobytes; anything this large is not one.
constexpr off_t max_state_size = 1 << 20;

// Must run right after the failing call, before anything else can change errno.
std::string system_error(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  // A path directly under the root keeps '/' as its directory; a path with no slash lives in the
  // working directory.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string home_directory() {
  // HOME wins when set and non-empty; the password database comes next, and '.' is the last
  // resort.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr)
    return entry->pw_dir;
  return ".";
}

/// mkdir -p with mode 0700 for the directories it creates.
bool make_directories(const std::string& dir, std::string& error) {
  struct stat info;
  if (stat(dir.c_str(), &info) == 0)
    return true;
  const std::string parent = directory_of(dir);
  // The recursion climbs to the first path that exists and creates the directories downward;
  // parent equals dir only at '/' or '.', which stops it.
  if (parent != dir && !make_directories(parent, error))
    return false;
  // EEXIST is accepted because another process may create the same directory between the stat and
  // the mkdir.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = system_error("cannot create directory " + dir);
    return false;
  }
  return true;
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // write may store fewer bytes than asked, so the loop resumes from the count written; EINTR
    // retries without progress.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

} // namespace

std::string state_file_path() {
  // A non-empty QV_KEY_STATE overrides everything else, whatever its form.
  if (const char* path = std::getenv("QV_KEY_STATE"); path != nullptr && *path != '\0')
    return path;
  std::string base;
  // Relative values of XDG_STATE_HOME are to be ignored.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/')
    base = xdg;
  else
    base = home_directory() + "/.local/state";
  return base + "/trivond/qv-key.json";
}

StateFile::StateFile(std::string path) : path_(std::move(path)) {}

StateFile::~StateFile() {
  unlock();
}

const std::string& StateFile::path() const {
  return path_;
}

LockResult StateFile::lock(bool create_directory, std::string& error) {
  // Locking twice does nothing more, so one unlock releases the lock.
  if (lock_fd_ >= 0)
    return LockResult::locked;
  const std::string dir = directory_of(path_);
  if (create_directory && !make_directories(dir, error))
    return LockResult::failed;
  const std::string lock_path = path_ + ".lock";
  // The lock lives on its own file so the state file can be replaced by rename without losing the
  // lock; ENOENT here means the directory is missing.
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == ENOENT)
      return LockResult::no_directory;
    error = system_error("cannot open lock file " + lock_path);
    return LockResult::failed;
  }
  // Blocks until no other open file description holds the lock; waits broken by a signal are
  // retried.
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      error = system_error("cannot lock " + lock_path);
      ::close(fd);
      return LockResult::failed;
    }
  }
  lock_fd_ = fd;
  return LockResult::locked;
}

void StateFile::unlock() {
  if (lock_fd_ < 0)
    return;
  ::close(lock_fd_); // closing the descriptor releases the lock
  // Setting -1 lets unlock and the destructor run again without closing twice.
  lock_fd_ = -1;
}

bool StateFile::locked() const {
  return lock_fd_ >= 0;
}

ReadResult StateFile::read(KeyState& state, std::string& error) const {
  // The file is opened anew on each read, so a file swapped in by the last writer's rename is the
  // one read.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      return ReadResult::absent;
    error = system_error("cannot open the key state file " + path_);
    return ReadResult::unreadable;
  }
  std::string text;
  struct stat info;
  // The size limit is checked through fstat on the opened descriptor before any byte is read.
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode)
            && info.st_size <= max_state_size;
  if (!ok)
    error = "the key state file " + path_ + " is not a regular file of at most 1 MiB";
  char buffer[8192];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      error = system_error("cannot read the key state file " + path_);
      ok = false;
    } else if (n == 0) {
      // A read of zero bytes means end of file.
      break;
    } else {
      text.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (!ok)
    return ReadResult::unreadable;
  try {
    // Only invalid_argument is caught here; any other exception passes up to the caller's guarded
    // wrapper.
    state = parsed_state(text);
  } catch (const std::invalid_argument& e) {
    error = "the key state file " + path_ + " is not a valid key state ("
            + e.what() + "); it is left as it is";
    return ReadResult::unreadable;
  }
  return ReadResult::ok;
}

bool StateFile::write(const KeyState& state, std::string& error) const {
  // Only the lock holder writes, so one fixed temporary name suffices; a
  // leftover of a writer that was killed is simply overwritten.
  const std::string temp = path_ + ".tmp";
  // O_NOFOLLOW refuses a symbolic link at the temporary name, and O_TRUNC drops any leftover
  // content.
  const int fd = ::open(temp.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = system_error("cannot create " + temp);
    return false;
  }
  // fsync makes the new content durable before the rename can make it visible.
  if (!write_all(fd, state_to_text(state)) || fsync(fd) != 0) {
    error = system_error("cannot write " + temp);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  // rename replaces the file in one step: readers see either the old state or the new one, never a
  // partial file.
  if (::close(fd) != 0 || ::rename(temp.c_str(), path_.c_str()) != 0) {
    error = system_error("cannot replace the key state file " + path_);
    ::unlink(temp.c_str());
    return false;
  }
  const std::string dir = directory_of(path_);
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Syncing the directory makes the rename itself durable; a failure here is reported even though
  // the new content is already in place.
  if (dir_fd < 0 || fsync(dir_fd) != 0) {
    error = system_error("cannot sync directory " + dir);
    if (dir_fd >= 0)
      ::close(dir_fd);
    return false;
  }
  ::close(dir_fd);
  return true;
}

} // namespace qvsim
