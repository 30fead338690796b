#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

/// A command's arguments split into positional ones, options with a value
/// ("--name VALUE") and flags ("--name").
struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;

  std::optional<std::string> value(const std::string& option) const;
  bool flag(const std::string& option) const;
};

/// Splits `args`; unknown, repeated or incomplete options are a UsageError.
ParsedArgs parse_args(const std::vector<std::string>& args,
                      std::initializer_list<const char*> value_options,
                      std::initializer_list<const char*> flag_options = {});

/// Requires exactly `count` positional arguments.
void expect_positional(const ParsedArgs& args, size_t count, const char* usage);

/// A decimal number in [min, max]; `what` names it in the error.
uint64_t parse_unsigned(const std::string& text, const std::string& what,
                        uint64_t min, uint64_t max);
int64_t parse_signed(const std::string& text, const std::string& what);

/// A status: decimal, or hexadecimal after "0x".
uint32_t parse_status(const std::string& text);

/// A secret or code given on the command line; "-" reads one line from
/// standard input instead, which keeps it out of the process list.
std::string secret_argument(const std::string& value);
