#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// `time` (Unix seconds) as UTC calendar time "%Y-%m-%d %H:%M:%S", or
/// "Error formatting time" when it cannot be converted.
std::string format_time(int64_t time);

/// `time` (Unix seconds) as local time of the process's time zone in the
/// 19-character form "%Y-%m-%d %H:%M:%S" that the key expects; nothing when
/// the time cannot be converted or its year does not have four digits.
std::optional<std::string> format_local_time(int64_t time);
