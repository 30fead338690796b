/*
 * Splits command-line arguments and parses numbers and secrets for the qvkey commands, reporting
 * any bad input as a UsageError. parse_args sorts each argument into positionals, valued options
 * and flags, using the option names each command passes in. The number parsers share one strict
 * helper, which must consume the whole text.
 */
#include "platform/qvkey/arguments.hpp"

#include <charconv>
#include <iostream>

#include "platform/qvkey/cli_error.hpp"

namespace {

bool contains(std::initializer_list<const char*> names, const std::string& name) {
  for (const char* known : names)
    if (name == known)
      return true;
  return false;
}

template <class T>
std::optional<T> parse_integer(const std::string& text, int base) {
  // from_chars accepts no leading whitespace or '+', and for an unsigned type no '-'. An overflow
  // sets ec, and trailing characters leave ptr short of end, so "12x" fails.
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || ec != std::errc{} || ptr != end)
    return std::nullopt;
  return value;
}

} // namespace

std::optional<std::string> ParsedArgs::value(const std::string& option) const {
  if (auto it = values.find(option); it != values.end())
    return it->second;
  return std::nullopt;
}

bool ParsedArgs::flag(const std::string& option) const {
  return flags.count(option) != 0;
}

ParsedArgs parse_args(const std::vector<std::string>& args,
                      std::initializer_list<const char*> value_options,
                      std::initializer_list<const char*> flag_options) {
  ParsedArgs parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Anything not starting with "--" is positional, including "-" and "-x"; so "-" reaches
    // secret_argument as a value.
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      parsed.positional.push_back(arg);
      continue;
    }
    if (parsed.values.count(arg) != 0 || parsed.flags.count(arg) != 0)
      throw UsageError("option " + arg + " is given twice");
    if (contains(flag_options, arg)) {
      parsed.flags.insert(arg);
    } else if (contains(value_options, arg)) {
      if (i + 1 == args.size())
        throw UsageError("option " + arg + " needs a value");
      // The next argument is taken as the value even when it starts with "--".
      parsed.values[arg] = args[++i];
    } else {
      throw UsageError("unknown option " + arg);
    }
  }
  return parsed;
}

void expect_positional(const ParsedArgs& args, size_t count, const char* usage) {
  if (args.positional.size() != count)
    throw UsageError(std::string{"usage: qvkey "} + usage);
}

uint64_t parse_unsigned(const std::string& text, const std::string& what,
                        uint64_t min, uint64_t max) {
  const auto value = parse_integer<uint64_t>(text, 10);
  if (!value || *value < min || *value > max)
    throw UsageError(what + " must be a whole number from " + std::to_string(min)
                     + " to " + std::to_string(max) + ", not '" + text + "'");
  return *value;
}

int64_t parse_signed(const std::string& text, const std::string& what) {
  const auto value = parse_integer<int64_t>(text, 10);
  if (!value)
    throw UsageError(what + " must be a whole number, not '" + text + "'");
  return *value;
}

uint32_t parse_status(const std::string& text) {
  // "0x" alone is too short to count as hex; it is then parsed as decimal and refused. "0x1F"
  // gives 31.
  const bool hex = text.size() > 2 && (text.compare(0, 2, "0x") == 0
                                       || text.compare(0, 2, "0X") == 0);
  const auto value = hex ? parse_integer<uint32_t>(text.substr(2), 16)
                         : parse_integer<uint32_t>(text, 10);
  if (!value)
    throw UsageError("status must be an unsigned 32-bit number (decimal or 0x...), not '"
                     + text + "'");
  return *value;
}

std::string secret_argument(const std::string& value) {
  if (value != "-")
    return value;
  std::string line;
  if (!std::getline(std::cin, line))
    throw UsageError("nothing to read on standard input");
  // Strips the carriage return of a CRLF line end; only the first line is read.
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return line;
}
