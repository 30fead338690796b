#pragma once

// The hive file format: JSON, one object per key with "keys" (subkeys by
// name) and "values" (values by name). A value has "type" (the REG_* name, or
// the number of a type without one) and its data as "string" (REG_SZ,
// REG_EXPAND_SZ: one NUL-terminated string), "strings" (REG_MULTI_SZ: a
// well-formed list), "dword" (four bytes), or else "hex" (the raw bytes), so
// that every value reads back byte for byte.

#include <string>
#include <string_view>

#include "win/registry/registry_tree.hpp"

namespace trivond::win::registry {

std::string encode_hive(const Key& root);

/// False when the text is not a hive file of this format.
bool decode_hive(std::string_view text, Key& root);

} // namespace trivond::win::registry
