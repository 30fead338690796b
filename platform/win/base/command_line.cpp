/*
 * Converts between argument vectors and one Windows-style command-line string. quote_argument
 * leaves plain arguments unchanged and otherwise wraps them in quotes with backslash escapes.
 * join_command_line applies it to each argument. split_command_line reads the first word under the
 * program-name rule and later words with escapes.
 */
#include "win/base/command_line.hpp"

namespace trivond::win {

namespace {

bool is_blank(wchar_t c) {
  return c == L' ' || c == L'\t';
}

} // namespace

std::wstring quote_argument(std::wstring_view argument) {
  // An empty argument is quoted so that it comes back as "" rather than vanishing.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(argument);
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled plus one for the quote: a\"b becomes "a\\\"b".
    if (c == L'"')
      out.append(backslashes * 2 + 1, L'\\');
    else
      out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring join_command_line(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (const auto& argument : arguments) {
    if (!line.empty())
      line += L' ';
    line += quote_argument(argument);
  }
  return line;
}

std::vector<std::wstring> split_command_line(std::wstring_view line) {
  std::vector<std::wstring> arguments;
  std::size_t i = 0;
  while (i < line.size() && is_blank(line[i]))
    ++i;
  if (i == line.size())
    return arguments;
  // The program name: no escapes, quotes only group.
  std::wstring program;
  bool quoted = false;
  for (; i < line.size() && (quoted || !is_blank(line[i])); ++i) {
    if (line[i] == L'"')
      quoted = !quoted;
    else
      program += line[i];
  }
  arguments.push_back(program);
  for (;;) {
    while (i < line.size() && is_blank(line[i]))
      ++i;
    if (i == line.size())
      break;
    std::wstring argument;
    quoted = false;
    while (i < line.size() && (quoted || !is_blank(line[i]))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == L'\\')
        ++backslashes, ++i;
      if (i < line.size() && line[i] == L'"') {
        // 2n backslashes before a quote give n backslashes and toggle quoting; 2n+1 give n
        // backslashes and a literal quote.
        argument.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1)
          argument += L'"';
        else
          quoted = !quoted;
        ++i;
      } else {
        argument.append(backslashes, L'\\');
        // After plain backslashes the next character may be an unquoted blank, which ends the
        // argument instead.
        if (i < line.size() && (quoted || !is_blank(line[i])))
          argument += line[i++];
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

} // namespace trivond::win
