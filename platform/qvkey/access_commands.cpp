// The access code of application 240 in hardware mode: access set, clear,
// max-tries.

#include <cstdio>

#include "platform/qv_manager/access_code.hpp"
#include "platform/qvkey/arguments.hpp"
#include "platform/qvkey/cli_error.hpp"
#include "platform/qvkey/commands.hpp"
#include "platform/qvkey/key_session.hpp"

using namespace qvsim;

namespace {

constexpr char access_usage[] = "access set CODE | access clear | access max-tries N";

// In software mode the key's own code plays no part: the PIN is the
// service's, kept as its digest in the policy record. Setting or clearing
// the key's code there would change nothing that the service checks.
void refuse_in_software_mode(const KeyState& state) {
  if (!state.hardware_mode)
    throw UsageError("the key is in software mode, where the service keeps the "
                     "code in the PIN policy (policy init --code); run "
                     "'qvkey mode hw' first");
}

void set_code(const std::string& code_argument) {
  const std::string code = secret_argument(code_argument);
  if (code.empty() || code.size() > max_access_code_size)
    throw UsageError("the access code must have 1 to 64 bytes");
  update_key(KeyNeed::plugged, [&](KeyState& state) {
    refuse_in_software_mode(state);
    state.access_code = make_access_code(code);
    state.wrong_tries = 0;
  });
  std::printf("access code set\n");
}

void clear_code() {
  update_key(KeyNeed::plugged, [](KeyState& state) {
    refuse_in_software_mode(state);
    state.access_code.reset();
    state.wrong_tries = 0;
  });
  std::printf("access code cleared\n");
}

} // namespace

void access_command(const Args& args) {
  const ParsedArgs parsed = parse_args(args, {});
  if (parsed.positional.empty())
    throw UsageError(std::string{"usage: qvkey "} + access_usage);
  const std::string& verb = parsed.positional[0];
  if (verb == "set" && parsed.positional.size() == 2) {
    set_code(parsed.positional[1]);
  } else if (verb == "clear" && parsed.positional.size() == 1) {
    clear_code();
  } else if (verb == "max-tries" && parsed.positional.size() == 2) {
    const auto tries = static_cast<uint32_t>(
      parse_unsigned(parsed.positional[1], "max-tries", 1, 1000000));
    update_key(KeyNeed::exists,
               [&](KeyState& state) { state.max_wrong_tries = tries; });
    std::printf("the key locks after %u wrong codes\n", tries);
  } else {
    throw UsageError(std::string{"usage: qvkey "} + access_usage);
  }
}
