/*
 * Picks the registration switch of a command line. Each '-' or '/' is a candidate start, and
 * find_any tests a list of names there in order. find_any reports the index of the first name that
 * matches, and find_switch maps that index through a parallel array of Switch values.
 */
#include "win/atl/switch_parser.hpp"

#include "win/base/wide_text.hpp"

namespace trivond::win::atl {

namespace {

/// The first candidate word of the line that is one of the names, tried in
/// order at each candidate.
template <std::size_t N>
bool find_any(std::wstring_view line, const std::wstring_view (&names)[N], std::size_t& which) {
  for (std::size_t at = line.find_first_of(L"-/"); at != std::wstring_view::npos;
       at = line.find_first_of(L"-/", at + 1)) {
    for (std::size_t i = 0; i < N; ++i)
      if (switch_word_matches(line.substr(at + 1), names[i])) {
        which = i;
        return true;
      }
  }
  return false;
}

} // namespace

bool switch_word_matches(std::wstring_view at, std::wstring_view word) {
  if (at.size() < word.size() || !iequals(at.substr(0, word.size()), word))
    return false;
  // The boundary check makes "RegServerPerUser" fail against RegServer (next character 'P'), so
  // the scan goes on to RegServerPerUser at index 3.
  return at.size() == word.size() || at[word.size()] == L' ' || at[word.size()] == L'\t';
}

Switch find_switch(std::wstring_view command_line) {
  static const std::wstring_view first_pass[] = {L"UnregServer", L"RegServer",
                                                 L"UnregServerPerUser", L"RegServerPerUser"};
  // Indexed in step with first_pass; the per-user names map to the plain switches.
  static const Switch first_switches[] = {Switch::unreg_server, Switch::reg_server, Switch::unreg_server,
                                          Switch::reg_server};
  static const std::wstring_view second_pass[] = {L"Service"};
  std::size_t which = 0;
  if (find_any(command_line, first_pass, which))
    return first_switches[which];
  if (find_any(command_line, second_pass, which))
    return Switch::service;
  return Switch::none;
}

} // namespace trivond::win::atl
