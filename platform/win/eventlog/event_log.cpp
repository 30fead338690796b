/*
 * Writes events for registered sources as lines appended to per-log files. RegisterEventSourceW
 * finds the source's log in the registry once and returns a heap EventSource as the handle.
 * open_sources records live handles, so ReportEventW and DeregisterEventSource reject unknown or
 * already closed ones. ReportEventW joins the strings into one record, formats it and appends it
 * with a single write.
 */
#include "win/eventlog/event_log.hpp"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <unistd.h>

#include "win/base/error_codes.hpp"
#include "win/base/last_error.hpp"
#include "win/base/platform_root.hpp"
#include "win/base/wide_text.hpp"
#include "win/eventlog/event_record.hpp"
#include "win/registry/registry.hpp"

using trivond::win::eventlog::EventRecord;

namespace {

// What a handle stands for: the source name and the log file name chosen at registration.
struct EventSource {
  std::wstring source;
  std::string log;
};

std::mutex sources_mutex;
// Addresses of EventSource objects not yet deregistered, guarded by sources_mutex.
std::set<const void*> open_sources;

/// The log whose key holds a subkey named source, else "Application".
std::string log_of(const std::wstring& source) {
  HKEY logs = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\EventLog", 0,
                    KEY_READ, &logs) != ERROR_SUCCESS)
    return "Application";
  std::string found = "Application";
  // Enumerates the log keys until RegEnumKeyExW fails; the first log holding a subkey named after
  // the source wins.
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(logs, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    HKEY entry = nullptr;
    if (RegOpenKeyExW(logs, (std::wstring(name) + L"\\" + source).c_str(), 0, KEY_READ, &entry) ==
        ERROR_SUCCESS) {
      RegCloseKey(entry);
      found = trivond::win::to_utf8(name);
      break;
    }
  }
  RegCloseKey(logs);
  return found;
}

std::string utc_now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  // The millisecond part of the same instant, printed after the seconds as three digits before the
  // Z.
  auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(millis));
  return text;
}

/// Appends the line with one write, so lines of concurrent writers do not mix.
LONG append_line(const std::string& log, const std::string& line) {
  int err = 0;
  auto dir = trivond::win::platform_directory("eventlog", err);
  if (err != 0)
    return trivond::win::win32_error_from_errno(err);
  // The file is opened for each line with O_APPEND, so every write lands at the current end of the
  // file; it is created with mode 0600 when missing.
  int fd = ::open((dir / (log + ".log")).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return trivond::win::win32_error_from_errno(errno);
  ssize_t n = ::write(fd, line.data(), line.size());
  err = n < 0 ? errno : 0;
  ::close(fd);
  // A short write is reported as a write fault, not as success.
  if (n >= 0 && static_cast<std::size_t>(n) != line.size())
    return ERROR_WRITE_FAULT;
  return trivond::win::win32_error_from_errno(err);
}

} // namespace

HANDLE RegisterEventSourceW(LPCWSTR server, LPCWSTR source) {
  if (server != nullptr && *server != L'\0') {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return nullptr;
  }
  if (source == nullptr || *source == L'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* handle = new EventSource{source, log_of(source)};
  std::lock_guard<std::mutex> guard(sources_mutex);
  open_sources.insert(handle);
  return handle;
}

BOOL ReportEventW(HANDLE event_log, WORD type, WORD, DWORD, void*, WORD num_strings, DWORD,
                  LPCWSTR* strings, LPVOID) {
  EventSource source;
  {
    std::lock_guard<std::mutex> guard(sources_mutex);
    if (open_sources.count(event_log) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // The object is copied under the lock, so a concurrent DeregisterEventSource cannot free it
    // while it is being read.
    source = *static_cast<EventSource*>(event_log);
  }
  if (num_strings > 0 && strings == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  EventRecord event{utc_now(), source.source, type, L""};
  // The strings are joined by single spaces, and a null entry counts as empty: {"a", null, "b"}
  // gives "a  b".
  for (WORD i = 0; i < num_strings; ++i) {
    if (i > 0)
      event.text += L' ';
    event.text += strings[i] != nullptr ? strings[i] : L"";
  }
  LONG status = append_line(source.log, trivond::win::eventlog::format_event_line(event));
  if (status != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(status));
    return FALSE;
  }
  return TRUE;
}

BOOL DeregisterEventSource(HANDLE event_log) {
  {
    std::lock_guard<std::mutex> guard(sources_mutex);
    // The handle is removed from the set before the object is deleted, so a second deregistration
    // of the same handle fails with ERROR_INVALID_HANDLE instead of deleting twice.
    if (open_sources.erase(event_log) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  delete static_cast<EventSource*>(event_log);
  return TRUE;
}
