/*
 * Converts strings, multi-strings and DWORDs to the data bytes of a Value and back, copying wide
 * characters in memory order. The readers check the byte count and the wide text through
 * bytes_wide. read_multi_string accepts data only when multi_string_value rebuilds exactly the
 * same bytes.
 */
#include "win/registry/value_data.hpp"

#include <cstring>

#include "win/registry/registry.hpp"

namespace trivond::win::registry {

namespace {

std::vector<BYTE> wide_bytes(std::wstring_view text) {
  std::vector<BYTE> bytes(text.size() * sizeof(WCHAR));
  if (!text.empty())
    std::memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

bool bytes_wide(const std::vector<BYTE>& bytes, std::wstring& text) {
  if (bytes.size() % sizeof(WCHAR) != 0)
    return false;
  // An odd byte count fails before copying; after the copy the text must still pass is_valid_wide.
  text.assign(bytes.size() / sizeof(WCHAR), L'\0');
  if (!text.empty())
    std::memcpy(text.data(), bytes.data(), bytes.size());
  return is_valid_wide(text);
}

} // namespace

Value string_value(DWORD type, const std::wstring& text) {
  // The view's extra character is c_str's terminator, so "ab" becomes three characters of bytes.
  return Value{type, wide_bytes(std::wstring_view(text.c_str(), text.size() + 1))};
}

Value dword_value(DWORD number) {
  Value value{REG_DWORD, std::vector<BYTE>(sizeof number)};
  std::memcpy(value.data.data(), &number, sizeof number);
  return value;
}

Value multi_string_value(const std::vector<std::wstring>& strings) {
  std::wstring all;
  for (const auto& s : strings) {
    all += s;
    all += L'\0';
  }
  // The closing NUL makes {"a","b"} into a\0b\0\0, and an empty list into a single NUL.
  all += L'\0';
  return Value{REG_MULTI_SZ, wide_bytes(all)};
}

bool read_string(const Value& value, std::wstring& text) {
  std::wstring all;
  if (!bytes_wide(value.data, all))
    return false;
  auto nul = all.find(L'\0');
  // A NUL is allowed only as the last character: "ab\0" and "ab" pass, while "a\0b" fails.
  if (nul != std::wstring::npos && nul + 1 != all.size())
    return false;
  text = all.substr(0, nul);
  return true;
}

bool read_dword(const Value& value, DWORD& number) {
  if (value.data.size() != sizeof number)
    return false;
  std::memcpy(&number, value.data.data(), sizeof number);
  return true;
}

bool read_multi_string(const Value& value, std::vector<std::wstring>& strings) {
  std::wstring all;
  if (!bytes_wide(value.data, all))
    return false;
  strings.clear();
  // Stops at the end of the data or at an empty string, so the first double NUL ends the list.
  for (std::size_t at = 0; at < all.size() && all[at] != L'\0';) {
    strings.emplace_back(all.c_str() + at);
    at += strings.back().size() + 1;
  }
  // The round trip rejects missing terminators and trailing bytes; "a\0" alone rebuilds as a\0\0
  // and fails.
  return multi_string_value(strings).data == value.data;
}

} // namespace trivond::win::registry
