#pragma once

// Command lines as one wide string, with the Windows quoting rules: the
// program name ends at its closing double quote or at the first blank; later
// arguments use the backslash and double-quote escapes.

#include <string>
#include <string_view>
#include <vector>

namespace trivond::win {

/// The argument as it must appear on a command line to be read back as-is.
std::wstring quote_argument(std::wstring_view argument);

/// Arguments joined by single spaces, each quoted as needed.
std::wstring join_command_line(const std::vector<std::wstring>& arguments);

/// The arguments of a command line; inverse of join_command_line.
std::vector<std::wstring> split_command_line(std::wstring_view line);

} // namespace trivond::win
