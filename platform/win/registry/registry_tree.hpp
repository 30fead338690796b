#pragma once

// In-memory form of one registry hive.

#include <map>
#include <string>
#include <vector>

#include "win/base/types.hpp"
#include "win/base/wide_text.hpp"

namespace trivond::win::registry {

struct Value {
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct Key {
  std::map<std::wstring, Key, ICaseLess> subkeys;
  std::map<std::wstring, Value, ICaseLess> values;
};

enum class Hive { classes_root, local_machine };

/// File name of the hive under <root>/registry.
const char* hive_file_name(Hive hive);

using KeyPath = std::vector<std::wstring>;

/// The key at path below root, or null.
Key* find_key(Key& root, const KeyPath& path);

} // namespace trivond::win::registry
