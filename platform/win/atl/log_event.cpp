/*
 * Formats a printf-style wide message and cuts it to max_event_text characters. Outside service
 * mode it also prints the text as UTF-8 to standard output. It then reports the text as one
 * information event under the given source. format_text tries a 512-character buffer and enlarges
 * it until vswprintf fits.
 */
#include "win/atl/log_event.hpp"

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "win/base/wide_text.hpp"
#include "win/eventlog/event_log.hpp"

namespace trivond::win::atl {

namespace {

std::wstring format_text(LPCWSTR format, va_list args) {
  std::vector<wchar_t> buffer(512);
  for (;;) {
    va_list copy;
    // Each vswprintf attempt consumes its va_list, so every retry needs a fresh copy of args.
    va_copy(copy, args);
    int n = std::vswprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    if (n >= 0)
      return std::wstring(buffer.data(), static_cast<std::size_t>(n));
    if (buffer.size() >= 65536)
      return std::wstring(buffer.data(), bounded_length(buffer.data(), buffer.size()));
    // Sizes run 512, 2048, 8192, 32768, 131072; a failure at 131072 meets the 65536 check and
    // returns what the buffer holds.
    buffer.resize(buffer.size() * 4);
  }
}

} // namespace

void log_event(LPCWSTR source, bool service_mode, LPCWSTR format, va_list args) {
  std::wstring text = format_text(format, args);
  if (text.size() > max_event_text)
    text.resize(max_event_text);
  if (!service_mode) {
    std::fputs((to_utf8(text) + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
  HANDLE event_source = RegisterEventSourceW(nullptr, source);
  if (event_source == nullptr)
    return;
  LPCWSTR strings[] = {text.c_str()};
  ReportEventW(event_source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
  // The source is opened and closed again on every message.
  DeregisterEventSource(event_source);
}

} // namespace trivond::win::atl
