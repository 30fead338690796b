#pragma once

// Event log stand-in. A source belongs to the log under whose key
// HKLM\SYSTEM\CurrentControlSet\Services\EventLog\<Log>\<source> it is
// registered; any other source writes to the Application log, as on Windows.
// ReportEventW appends one line per event to <root>/eventlog/<Log>.log (see
// event_record.hpp); several strings are joined by single spaces, and the
// category, event id and raw data are not kept.

#include "win/base/types.hpp"

constexpr WORD EVENTLOG_SUCCESS = 0x0000;
constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;
constexpr WORD EVENTLOG_AUDIT_SUCCESS = 0x0008;
constexpr WORD EVENTLOG_AUDIT_FAILURE = 0x0010;

/// A handle for writing events of source (server must be null or empty, the
/// local machine); null with the last error set on failure.
HANDLE RegisterEventSourceW(LPCWSTR server, LPCWSTR source);
BOOL ReportEventW(HANDLE event_log, WORD type, WORD category, DWORD event_id, void* user_sid,
                  WORD num_strings, DWORD data_size, LPCWSTR* strings, LPVOID raw_data);
BOOL DeregisterEventSource(HANDLE event_log);
