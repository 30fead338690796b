#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qvsim {

/// Reads the 19-character time text "%Y-%m-%d %H:%M:%S" as local time of
/// the process's time zone and answers its Unix time. nullopt for any other
/// length or form, for dates and times that do not exist, and for times
/// before 1970.
std::optional<int64_t> parse_local_time_text(const uint8_t* text, size_t length);

} // namespace qvsim
