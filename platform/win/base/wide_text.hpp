#pragma once

// Conversions between wide strings (UTF-32 in wchar_t) and UTF-8, and the
// case-insensitive comparison of names (registry keys and values, service
// names, switches). Case folding covers ASCII letters only.

#include <string>
#include <string_view>

namespace trivond::win {

/// True when every character is a Unicode scalar value (no surrogate, at most
/// U+10FFFF).
bool is_valid_wide(std::wstring_view text);

/// UTF-8 form of a wide string; characters that are no scalar value become
/// U+FFFD.
std::string to_utf8(std::wstring_view text);

/// Wide form of UTF-8 text; malformed sequences become U+FFFD.
std::wstring from_utf8(std::string_view text);

wchar_t fold_case(wchar_t c);
std::wstring fold_case(std::wstring_view text);
bool iequals(std::wstring_view a, std::wstring_view b);

/// Orders names ignoring case, for maps keyed by registry or service names.
struct ICaseLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const;
};

/// Length of a NUL-terminated wide string bounded by max characters.
std::size_t bounded_length(const wchar_t* text, std::size_t max);

} // namespace trivond::win
