// Commands on the key as a whole: plug, unplug, reset, status, mode.

#include <cstdio>

#include "platform/qv_interface/qv_interface.hpp"
#include "platform/qv_manager/state_file.hpp"
#include "platform/qvkey/arguments.hpp"
#include "platform/qvkey/cli_error.hpp"
#include "platform/qvkey/commands.hpp"
#include "platform/qvkey/key_session.hpp"
#include "platform/qvkey/policy_on_key.hpp"

using namespace qvsim;

namespace {

// Text for status output only; "wait" tells the user which command answers it.
const char* touch_text(TouchMode mode) {
  switch (mode) {
    case TouchMode::immediate:
      return "immediate";
    case TouchMode::delay:
      return "delay";
    case TouchMode::wait:
      return "wait for 'qvkey touch'";
    case TouchMode::never:
      return "never";
  }
  return "";
}

// Whether a PIN is set, and where it is kept: in hardware mode the key holds
// it as its access code; in software mode the service keeps its digest in
// the policy record, and the key's access code plays no part.
const char* pin_text(const KeyState& state) {
  if (state.hardware_mode)
    return state.access_code ? "set, as the key's access code (hardware mode)"
                             : "none: the key holds no access code (hardware mode)";
  // In software mode a PIN counts only when the policy record exists, is initialized and holds a
  // digest.
  auto policy = pin_policy_on_key(state);
  return policy && policy->initialized != 0 && holds_pin_digest(*policy)
           ? "set, as its digest in the policy record (software mode)"
           : "none: the policy record holds no digest (software mode)";
}

} // namespace

// The only key command that creates a missing key; it also makes the directory when needed.
void plug_command(const Args& args) {
  expect_positional(parse_args(args, {}), 0, "plug");
  // Plugging in again also lifts a lock after too many wrong codes.
  create_or_update_key([](KeyState& state) {
    state.plugged = true;
    state.wrong_tries = 0;
  });
  std::printf("key plugged in\n");
}

void unplug_command(const Args& args) {
  expect_positional(parse_args(args, {}), 0, "unplug");
  // Needs only an existing key, so unplugging an unplugged key succeeds again; a lock from wrong
  // codes is also lifted.
  update_key(KeyNeed::exists, [](KeyState& state) {
    state.plugged = false;
    state.wrong_tries = 0;
  });
  std::printf("key unplugged\n");
}

void reset_command(const Args& args) {
  expect_positional(parse_args(args, {}), 0, "reset");
  // Mode, max_wrong_tries and the touch mode are kept; pending touches, records, PIN material and
  // injections are cleared.
  update_key(KeyNeed::plugged, [](KeyState& state) {
    state.otp_records.clear();
    state.policy_records.clear();
    state.access_code.reset();
    state.wrong_tries = 0;
    state.touch.pending = 0;
    state.injections.clear();
  });
  std::printf("key reset: no records, no PIN policy, no access code\n");
}

void status_command(const Args& args) {
  expect_positional(parse_args(args, {}), 0, "status");
  // An unplugged key can still be shown; only a missing one is an error.
  const KeyState state = read_key(KeyNeed::exists);
  std::printf("state file:    %s\n", state_file_path().c_str());
  std::printf("plugged in:    %s\n", state.plugged ? "yes" : "no");
  std::printf("mode:          %s\n", state.hardware_mode ? "hardware" : "software");
  std::printf("PIN:           %s\n", pin_text(state));
  std::printf("wrong tries:   %u of %u%s\n", state.wrong_tries,
              state.max_wrong_tries, state.locked() ? " (locked)" : "");
  std::printf("touch:         %s", touch_text(state.touch.mode));
  if (state.touch.mode == TouchMode::delay)
    std::printf(" %u ms", state.touch.delay_ms);
  if (state.touch.mode == TouchMode::wait || state.touch.mode == TouchMode::never)
    std::printf(", time-out %u ms", state.touch.timeout_ms);
  std::printf(" (%u touches pending)\n", state.touch.pending);
  std::printf("records:       %zu of %zu\n", state.otp_records.size(), qv_max_records);
  std::printf("policy record: %s\n", state.policy_records.empty() ? "none" : "present");
  // The skip text is a temporary string, whose c_str stays valid until the printf call returns.
  for (const auto& [function, injection] : state.injections)
    std::printf("injected:      %s -> 0x%08x (%s%s)\n", function.c_str(),
                injection.status, injection.once ? "once" : "always",
                injection.skip == 0
                  ? ""
                  : (", after " + std::to_string(injection.skip) + " calls").c_str());
}

void mode_command(const Args& args) {
  const ParsedArgs parsed = parse_args(args, {});
  expect_positional(parsed, 1, "mode hw|sw");
  const std::string& mode = parsed.positional[0];
  if (mode != "hw" && mode != "sw")
    throw UsageError("mode must be hw or sw, not '" + mode + "'");
  // A plugged key is required, unlike max-tries in access_command, which needs only an existing
  // key.
  update_key(KeyNeed::plugged,
             [&](KeyState& state) { state.hardware_mode = mode == "hw"; });
  std::printf("mode: %s\n", mode == "hw" ? "hardware" : "software");
}
