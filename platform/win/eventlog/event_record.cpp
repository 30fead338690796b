/*
 * Formats and parses event log lines of four tab-separated fields: time, source, type name and
 * text. Escaping backslash, tab, CR and LF in source and text keeps each record on one line with
 * its tabs as separators, and parsing reverses the escaping. read_event_log splits a log file into
 * lines and keeps only those that parse.
 */
#include "win/eventlog/event_record.hpp"

#include <cstring>

#include "win/base/durable_file.hpp"
#include "win/base/platform_root.hpp"
#include "win/base/wide_text.hpp"
#include "win/eventlog/event_log.hpp"

namespace trivond::win::eventlog {

namespace {

struct TypeName {
  WORD type;
  const char* name;
};

constexpr TypeName type_names[] = {
  {EVENTLOG_SUCCESS, "Success"},
  {EVENTLOG_ERROR_TYPE, "Error"},
  {EVENTLOG_WARNING_TYPE, "Warning"},
  {EVENTLOG_INFORMATION_TYPE, "Information"},
  {EVENTLOG_AUDIT_SUCCESS, "Audit Success"},
  {EVENTLOG_AUDIT_FAILURE, "Audit Failure"},
};

// Works on the UTF-8 bytes. Multibyte characters pass through unchanged, since none of their bytes
// is below 0x80.
std::string escape(const std::wstring& text) {
  std::string out;
  for (char c : to_utf8(text)) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool unescape(std::string_view text, std::wstring& out) {
  std::string raw;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      raw += text[i];
      continue;
    }
    // A backslash at the end, or before any character other than the four escaped ones, makes the
    // line malformed.
    if (++i == text.size())
      return false;
    switch (text[i]) {
      case '\\':
        raw += '\\';
        break;
      case 't':
        raw += '\t';
        break;
      case 'r':
        raw += '\r';
        break;
      case 'n':
        raw += '\n';
        break;
      default:
        return false;
    }
  }
  out = from_utf8(raw);
  return true;
}

} // namespace

const char* event_type_name(WORD type) {
  for (const auto& t : type_names)
    if (t.type == type)
      return t.name;
  // Unknown types are written as Information, so every written line carries a type name the parser
  // accepts.
  return "Information";
}

std::string format_event_line(const EventRecord& event) {
  return event.time + '\t' + escape(event.source) + '\t' + event_type_name(event.type) + '\t' +
         escape(event.text) + '\n';
}

bool parse_event_line(std::string_view line, EventRecord& event) {
  std::string_view fields[4];
  // Only the first three tabs split fields; anything after the third belongs to the text.
  for (int i = 0; i < 3; ++i) {
    auto tab = line.find('\t');
    if (tab == std::string_view::npos)
      return false;
    fields[i] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  fields[3] = line;
  event.time = std::string(fields[0]);
  bool known = false;
  for (const auto& t : type_names)
    if (fields[2] == t.name) {
      event.type = t.type;
      known = true;
    }
  // An unknown type name or a bad escape rejects the line, but fields already filled in event stay
  // changed.
  return known && unescape(fields[1], event.source) && unescape(fields[3], event.text);
}

std::filesystem::path event_log_file(std::string_view log_name) {
  return platform_root() / "eventlog" / (std::string(log_name) + ".log");
}

std::vector<EventRecord> read_event_log(std::string_view log_name) {
  std::vector<EventRecord> events;
  std::string text;
  if (read_whole_file(event_log_file(log_name), text) != 0)
    return events;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without its newline is ignored, and lines that fail to parse are skipped; a file
    // that cannot be read gives no events.
    if (end == std::string::npos)
      break;
    EventRecord event;
    if (parse_event_line(std::string_view(text).substr(at, end - at), event))
      events.push_back(std::move(event));
    at = end + 1;
  }
  return events;
}

} // namespace trivond::win::eventlog
