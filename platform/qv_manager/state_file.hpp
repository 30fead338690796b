#pragma once

#include <string>

#include "platform/qv_manager/key_state.hpp"

namespace qvsim {

/// Where the simulated key lives: $QV_KEY_STATE; else
/// $XDG_STATE_HOME/trivond/qv-key.json, XDG_STATE_HOME defaulting to
/// $HOME/.local/state.
std::string state_file_path();

enum class ReadResult { ok, absent, unreadable };
enum class LockResult { locked, no_directory, failed };

/// The state file of the simulated key, shared by every process that uses
/// the key. Each read-modify-write runs under an exclusive lock on the file
/// "<path>.lock" beside it; a write replaces the file atomically, so a
/// reader or a crash never sees a torn or half-written state.
class StateFile {
public:
  explicit StateFile(std::string path);
  ~StateFile();
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;

  const std::string& path() const;

  /// Takes the exclusive lock, waiting for other holders. With
  /// `create_directory` a missing directory is made (mode 0700); without it
  /// a missing directory answers no_directory, which means no key.
  LockResult lock(bool create_directory, std::string& error);
  void unlock();
  bool locked() const;

  /// Reads the state; the lock must be held. A missing file is absent; a
  /// file that is not a valid state is unreadable and stays as it is.
  ReadResult read(KeyState& state, std::string& error) const;

  /// Replaces the state: a temporary file beside it is written and synced,
  /// renamed over the state file, and the directory is synced. The lock
  /// must be held. A failure before the rename leaves the previous state.
  bool write(const KeyState& state, std::string& error) const;

private:
  std::string path_;
  int lock_fd_ = -1;
};

} // namespace qvsim
