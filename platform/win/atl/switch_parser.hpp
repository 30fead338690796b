#pragma once

// The registration switches of a service program's command line.
//
// Every '-' and '/' of the line (the program's path included) starts a
// candidate word; a switch matches when the word equals its name ignoring
// case and ends at the end of the line, a space or a tab. The first pass
// tries UnregServer, RegServer, UnregServerPerUser and RegServerPerUser at
// each candidate, in that order, and the first match wins; only when it
// finds none, a second pass looks for Service. UnregServerPerUser and
// RegServerPerUser are found as themselves and handled as UnregServer and
// RegServer.

#include <string_view>

namespace trivond::win::atl {

enum class Switch { none, unreg_server, reg_server, service };

Switch find_switch(std::wstring_view command_line);

/// True when the text at `at` is `word` (ignoring case) followed by the end,
/// a space or a tab.
bool switch_word_matches(std::wstring_view at, std::wstring_view word);

} // namespace trivond::win::atl
