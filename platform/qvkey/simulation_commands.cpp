// Commands that drive the simulation: touch, touch-mode, inject.

#include <cstdio>
#include <string>

#include "platform/qvkey/arguments.hpp"
#include "platform/qvkey/cli_error.hpp"
#include "platform/qvkey/commands.hpp"
#include "platform/qvkey/key_session.hpp"

using namespace qvsim;

namespace {

constexpr char touch_mode_usage[] =
  "touch-mode immediate | delay MS | wait [--timeout MS] | never [--timeout MS]";
constexpr char inject_usage[] =
  "inject FUNCTION STATUS [--once|--always] [--skip N] | inject --clear";
// 3600000 ms is one hour, the cap for both a delay and a timeout.
constexpr uint64_t max_wait_ms = 3600000;

} // namespace

// Each call adds one pending touch; the key must be plugged in.
void touch_command(const Args& args) {
  expect_positional(parse_args(args, {}), 0, "touch");
  update_key(KeyNeed::plugged, [](KeyState& state) { ++state.touch.pending; });
  std::printf("key touched\n");
}

// Only four forms are accepted: immediate alone, delay with one number, and wait or never with an
// optional --timeout. A --timeout given with immediate or delay is a usage error, and without
// --timeout the timeout keeps TouchSetting's default.
void touch_mode_command(const Args& args) {
  const ParsedArgs parsed = parse_args(args, {"--timeout"});
  if (parsed.positional.empty())
    throw UsageError(std::string{"usage: qvkey "} + touch_mode_usage);
  const std::string& mode = parsed.positional[0];
  TouchSetting setting;
  const auto timeout = parsed.value("--timeout");
  if (mode == "immediate" && parsed.positional.size() == 1 && !timeout) {
    setting.mode = TouchMode::immediate;
  } else if (mode == "delay" && parsed.positional.size() == 2 && !timeout) {
    setting.mode = TouchMode::delay;
    setting.delay_ms = static_cast<uint32_t>(
      parse_unsigned(parsed.positional[1], "delay", 0, max_wait_ms));
  } else if ((mode == "wait" || mode == "never") && parsed.positional.size() == 1) {
    setting.mode = mode == "wait" ? TouchMode::wait : TouchMode::never;
    if (timeout)
      setting.timeout_ms = static_cast<uint32_t>(
        parse_unsigned(*timeout, "--timeout", 0, max_wait_ms));
  } else {
    throw UsageError(std::string{"usage: qvkey "} + touch_mode_usage);
  }
  // A new setting starts without touches given earlier.
  update_key(KeyNeed::exists, [&](KeyState& state) { state.touch = setting; });
  std::printf("touch mode: %s\n", mode.c_str());
}

// --clear must stand alone, with no positionals, no other flag and no --skip. Otherwise a function
// name and a status are required, and --once with --always is refused.
void inject_command(const Args& args) {
  const ParsedArgs parsed = parse_args(args, {"--skip"}, {"--once", "--always", "--clear"});
  if (parsed.flag("--clear")) {
    if (!parsed.positional.empty() || parsed.flags.size() != 1 || parsed.value("--skip"))
      throw UsageError(std::string{"usage: qvkey "} + inject_usage);
    update_key(KeyNeed::exists, [](KeyState& state) { state.injections.clear(); });
    std::printf("injected statuses cleared\n");
    return;
  }
  if (parsed.positional.size() != 2 || (parsed.flag("--once") && parsed.flag("--always")))
    throw UsageError(std::string{"usage: qvkey "} + inject_usage);
  const std::string& function = parsed.positional[0];
  if (!is_function_name(function))
    throw UsageError("'" + function + "' is not a function of QV_Manager");
  // once is true unless --always is given, so naming neither flag means a single injected call.
  Injection injection{parse_status(parsed.positional[1]), !parsed.flag("--always")};
  if (const auto skip = parsed.value("--skip"))
    injection.skip = static_cast<uint32_t>(parse_unsigned(*skip, "--skip", 0, 1000000));
  // The injections map is keyed by function name, so a second inject for the same function
  // replaces the first.
  update_key(KeyNeed::exists,
             [&](KeyState& state) { state.injections[function] = injection; });
  // For example, --once --skip 2 prints "on call 3 from now", and --always --skip 2 prints "on
  // every call after the next 2".
  std::string when = injection.once ? "on its next call" : "on every call";
  if (injection.skip > 0)
    when = (injection.once ? "on call " + std::to_string(injection.skip + 1) + " from now"
                           : "on every call after the next " + std::to_string(injection.skip));
  std::printf("%s returns 0x%08x %s\n", function.c_str(), injection.status, when.c_str());
}
