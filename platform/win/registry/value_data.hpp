#pragma once

// Typed registry values to and from their data bytes.

#include <string>
#include <vector>

#include "win/registry/registry_tree.hpp"

namespace trivond::win::registry {

/// REG_SZ or REG_EXPAND_SZ data: the characters and one terminating NUL.
Value string_value(DWORD type, const std::wstring& text);
Value dword_value(DWORD number);
/// REG_MULTI_SZ data: each string with its NUL, then one more NUL.
Value multi_string_value(const std::vector<std::wstring>& strings);

/// The string of string data, which must be whole characters, valid, and
/// end at its first NUL (or hold no NUL at all).
bool read_string(const Value& value, std::wstring& text);
bool read_dword(const Value& value, DWORD& number);
/// The strings of a well-formed multi-string.
bool read_multi_string(const Value& value, std::vector<std::wstring>& strings);

} // namespace trivond::win::registry
