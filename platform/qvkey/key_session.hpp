#pragma once

#include <functional>

#include "platform/qv_manager/key_state.hpp"

/// What a command needs of the key before it runs.
enum class KeyNeed {
  /// A state file (the key may be unplugged).
  exists,
  /// A state file and the key plugged in.
  plugged,
};

/// The key's state, read under the lock.
qvsim::KeyState read_key(KeyNeed need);

/// Changes the key's state under the lock. `change` may throw a UsageError;
/// then nothing is written.
void update_key(KeyNeed need, const std::function<void(qvsim::KeyState&)>& change);

/// As update_key, but a missing state file (and its directory) is created:
/// `change` then receives a new, empty key.
void create_or_update_key(const std::function<void(qvsim::KeyState&)>& change);
