/*
 * Parses a fixed-layout local time text into Unix seconds. The bytes are first matched against a
 * digit mask and then split into tm fields. mktime converts them, and its normalised copy shows up
 * dates that do not exist.
 */
#include "platform/qv_manager/local_time_text.hpp"

#include <ctime>

namespace qvsim {

namespace {

constexpr size_t text_length = 19;
// A 'd' marks a position that must be a digit; any other character must appear as it is. The
// layout's 19 characters match text_length.
constexpr char layout[] = "dddd-dd-dd dd:dd:dd";

// Only called on positions already checked to be digits, so no sign or overflow handling is
// needed; for example '0','7' gives 7.
int number(const uint8_t* text, size_t first, size_t count) {
  int value = 0;
  for (size_t i = first; i < first + count; ++i)
    value = value * 10 + (text[i] - '0');
  return value;
}

} // namespace

std::optional<int64_t> parse_local_time_text(const uint8_t* text, size_t length) {
  if (text == nullptr || length != text_length)
    return std::nullopt;
  for (size_t i = 0; i < text_length; ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (layout[i] == 'd' ? !digit : text[i] != layout[i])
      return std::nullopt;
  }
  std::tm fields{};
  fields.tm_year = number(text, 0, 4) - 1900;
  fields.tm_mon = number(text, 5, 2) - 1;
  fields.tm_mday = number(text, 8, 2);
  fields.tm_hour = number(text, 11, 2);
  fields.tm_min = number(text, 14, 2);
  fields.tm_sec = number(text, 17, 2);
  // -1 lets mktime decide whether daylight saving applies at that local time.
  fields.tm_isdst = -1;
  std::tm normalised = fields;
  const std::time_t time = std::mktime(&normalised);
  // mktime moves fields that are out of range (30 February, 24:00:00, a
  // time in the gap of a clock change); such texts name no real time.
  if (normalised.tm_year != fields.tm_year || normalised.tm_mon != fields.tm_mon
      || normalised.tm_mday != fields.tm_mday || normalised.tm_hour != fields.tm_hour
      || normalised.tm_min != fields.tm_min || normalised.tm_sec != fields.tm_sec)
    return std::nullopt;
  // Times before the epoch are refused, and mktime's error value of -1 falls here too.
  if (time < 0)
    return std::nullopt;
  return static_cast<int64_t>(time);
}

} // namespace qvsim
