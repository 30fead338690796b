/*
 * Formats Unix seconds as "%Y-%m-%d %H:%M:%S" in UTC or local time, using the reentrant gmtime_r
 * and localtime_r once the value is known to fit a time_t.
 */
#include "service/key/format_time.hpp"

#include <ctime>

namespace {

constexpr const char* time_format = "%Y-%m-%d %H:%M:%S";

// Converting a time_t beyond the platform's range is undefined; reject what
// cannot be a time_t first.
bool to_time_t(int64_t time, time_t& out) {
  out = static_cast<time_t>(time);
  // A value that does not survive the round trip through time_t, as can happen where time_t has 32
  // bits, is rejected.
  return static_cast<int64_t>(out) == time;
}

} // namespace

std::string format_time(int64_t time) {
  time_t t;
  tm calendar{};
  if (!to_time_t(time, t) || gmtime_r(&t, &calendar) == nullptr)
    return "Error formatting time";
  char buf[64] = {};
  strftime(buf, sizeof(buf), time_format, &calendar);
  return buf;
}

std::optional<std::string> format_local_time(int64_t time) {
  time_t t;
  tm calendar{};
  if (!to_time_t(time, t) || localtime_r(&t, &calendar) == nullptr)
    return std::nullopt;
  char buf[100] = {};
  auto len = strftime(buf, 64, time_format, &calendar);
  if (len != 19)
    return std::nullopt;
  return std::string{buf, len};
}
