#pragma once

// One event as a line of a log file: UTC time with milliseconds, source,
// type and text, separated by tabs, e.g.
//   2025-01-31T09:15:02.120Z<TAB>KorvaneVelkaris<TAB>Information<TAB>Service stopped
// Backslash, tab, carriage return and line feed in source and text are
// written as \\, \t, \r and \n, so an event is always one line.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "win/base/types.hpp"

namespace trivond::win::eventlog {

struct EventRecord {
  std::string time;
  std::wstring source;
  WORD type = 0;
  std::wstring text;
};

/// "Error", "Warning", "Information", "Audit Success", "Audit Failure" or
/// "Success" (type 0).
const char* event_type_name(WORD type);

std::string format_event_line(const EventRecord& event);
bool parse_event_line(std::string_view line, EventRecord& event);

/// The file of a log, e.g. <root>/eventlog/Application.log.
std::filesystem::path event_log_file(std::string_view log_name);

/// Every event of a log in the order written; an absent log has none.
std::vector<EventRecord> read_event_log(std::string_view log_name);

} // namespace trivond::win::eventlog
