#pragma once

#include <cstdarg>

#include "win/base/types.hpp"

namespace trivond::win::atl {

constexpr std::size_t max_event_text = 255;

/// The service module's event: format (printf-style, wide) cut to 255
/// characters, printed on standard output outside service mode, and written
/// as one information event (category 0, id 0) of the source; nothing is
/// written when the source cannot be opened.
void log_event(LPCWSTR source, bool service_mode, LPCWSTR format, va_list args);

} // namespace trivond::win::atl
