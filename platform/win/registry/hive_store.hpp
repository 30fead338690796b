#pragma once

// Reading and changing a hive file under its lock (<HIVE>.json.lock).

#include <functional>

#include "win/base/types.hpp"
#include "win/registry/registry_tree.hpp"

namespace trivond::win::registry {

/// Loads the hive under a shared lock. A missing file is a fresh hive with the
/// keys a new machine has: HKCR\AppID and CLSID, HKLM\SOFTWARE\Classes and
/// the Application and System event logs.
LONG read_hive(Hive hive, Key& root);

/// Loads the hive under an exclusive lock, runs change on it and, when change
/// returns ERROR_SUCCESS and has set its flag, writes the hive back.
LONG update_hive(Hive hive, const std::function<LONG(Key& root, bool& changed)>& change);

} // namespace trivond::win::registry
