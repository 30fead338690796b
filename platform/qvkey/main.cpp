// qvkey: the administrator's tool of the simulated security key.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "platform/qvkey/cli_error.hpp"
#include "platform/qvkey/commands.hpp"
#include "platform/qvkey/usage.hpp"

namespace {

// One entry of the dispatch table: the word expected as the first argument and the function that
// receives the arguments after it.
struct Command {
  const char* name;
  void (*run)(const Args&);
};

// main scans this table in order and runs the first entry whose name matches, so a name listed
// twice would only ever reach its first entry.
constexpr Command commands[] = {
  {"plug", plug_command},       {"unplug", unplug_command},
  {"reset", reset_command},     {"status", status_command},
  {"mode", mode_command},       {"add", add_command},
  {"remove", remove_command},   {"list", list_command},
  {"access", access_command},   {"policy", policy_command},
  {"touch", touch_command},     {"touch-mode", touch_mode_command},
  {"inject", inject_command},   {"demo", demo_command},
};

// Exit 2 covers every usage problem: no command, an unknown command, or a UsageError thrown by a
// command; exit 1 covers any other std::exception.
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

} // namespace

// With no command, the usage text goes to stderr with exit 2; an explicit help request prints it
// to stdout and succeeds.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(usage_text, stderr);
    return exit_usage;
  }
  const std::string name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    std::fputs(usage_text, stdout);
    return 0;
  }
  for (const Command& command : commands) {
    if (name != command.name)
      continue;
    try {
      // The command gets argv[2] up to the end, so for "qvkey remove foo" it receives just
      // {"foo"}.
      command.run(Args(argv + 2, argv + argc));
      return 0;
    } catch (const UsageError& e) {
      std::fprintf(stderr, "qvkey %s: %s\n", command.name, e.what());
      return exit_usage;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qvkey %s: %s\n", command.name, e.what());
      return exit_failure;
    }
  }
  std::fprintf(stderr, "qvkey: unknown command '%s'; see 'qvkey help'\n", name.c_str());
  return exit_usage;
}
