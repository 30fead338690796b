// The PIN policy record of application 1: policy init, show, clear.

#include <openssl/evp.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "platform/qvkey/arguments.hpp"
#include "platform/qvkey/cli_error.hpp"
#include "platform/qvkey/commands.hpp"
#include "platform/qvkey/key_session.hpp"
#include "platform/qvkey/policy_on_key.hpp"

using namespace qvsim;

namespace {

// Shown in full whenever the verb or option combination is refused.
constexpr char policy_usage[] =
  "policy init [--min-length N] [--min-digits N] [--min-lower N] [--min-upper N] "
  "[--min-special N] [--max-seq N] [--max-repeat N] [--expire-days N] "
  "[--set-time UNIX] [--code CODE] | policy show | policy clear";

/// The software-mode digest of a code, as the service computes it.
std::array<uint8_t, 16> md5_of(const std::string& code) {
  // One-shot EVP_Digest; it throws RuntimeFailure unless the call reports success and exactly 16
  // bytes were written.
  std::array<uint8_t, 16> digest{};
  unsigned int size = 0;
  if (EVP_Digest(code.data(), code.size(), digest.data(), &size, EVP_md5(), nullptr) != 1
      || size != digest.size())
    throw RuntimeFailure("MD5 failed");
  return digest;
}

// An absent option yields 0; a given one must parse within 0..255, so "--min-digits 2" yields 2
// and "--min-digits 300" is refused.
uint8_t rule(const ParsedArgs& parsed, const char* option) {
  const auto value = parsed.value(option);
  return value ? static_cast<uint8_t>(parse_unsigned(*value, option, 0, 255)) : 0;
}

// Builds the whole record before the key is touched, so any bad value throws before update_key
// runs; expire_days is left as PinPolicy constructs it unless --expire-days is given.
PinPolicy policy_from_args(const ParsedArgs& parsed) {
  PinPolicy policy;
  policy.initialized = 1;
  policy.min_length = rule(parsed, "--min-length");
  policy.min_digits = rule(parsed, "--min-digits");
  policy.min_lowercase = rule(parsed, "--min-lower");
  policy.min_uppercase = rule(parsed, "--min-upper");
  policy.min_special = rule(parsed, "--min-special");
  policy.max_sequential = rule(parsed, "--max-seq");
  policy.max_repeat = rule(parsed, "--max-repeat");
  if (auto days = parsed.value("--expire-days"))
    policy.expire_days = static_cast<uint16_t>(
      parse_unsigned(*days, "--expire-days", 0, UINT16_MAX));
  if (auto code = parsed.value("--code")) {
    // secret_argument resolves the value first, so a code read from standard input is checked for
    // emptiness the same way.
    const std::string text = secret_argument(*code);
    if (text.empty())
      throw UsageError("the code given with --code is empty");
    policy.access_digest = md5_of(text);
    // A code set by the administrator counts as set now.
    policy.set_time = static_cast<int64_t>(std::time(nullptr));
  }
  // Read after --code so that an explicit --set-time overrides the "now" stamped by --code.
  if (auto set_time = parsed.value("--set-time"))
    policy.set_time = parse_signed(*set_time, "--set-time");
  return policy;
}

// Falls back to "out of range" when gmtime_r cannot convert the value or strftime produces
// nothing.
std::string utc_text(int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm fields{};
  char text[64];
  if (gmtime_r(&t, &fields) == nullptr
      || std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &fields) == 0)
    return "out of range";
  return text;
}

// Needs the key plugged in; the digest bytes are never printed, only whether any of them is
// non-zero.
void show_policy() {
  const auto policy = pin_policy_on_key(read_key(KeyNeed::plugged));
  if (!policy)
    throw RuntimeFailure("the key holds no valid PIN policy record; run 'qvkey policy init'");
  const bool digest_set = holds_pin_digest(*policy);
  std::printf("initialized:    %s (%u)\n", policy->initialized ? "yes" : "no",
              policy->initialized);
  std::printf("access digest:  %s\n", digest_set ? "set" : "none");
  if (policy->set_time == 0)
    std::printf("set time:       0 (never)\n");
  else
    std::printf("set time:       %lld (%s)\n", static_cast<long long>(policy->set_time),
                utc_text(policy->set_time).c_str());
  std::printf("expire days:    %u\n", policy->expire_days);
  std::printf("min length:     %u\n", policy->min_length);
  std::printf("min digits:     %u\n", policy->min_digits);
  std::printf("min lowercase:  %u\n", policy->min_lowercase);
  std::printf("min uppercase:  %u\n", policy->min_uppercase);
  std::printf("min special:    %u\n", policy->min_special);
  std::printf("max sequential: %u\n", policy->max_sequential);
  std::printf("max repeat:     %u\n", policy->max_repeat);
}

} // namespace

// All options are parsed for every verb, so show and clear then refuse any option at all, e.g.
// "policy show --min-length 4" is a usage error; exactly one positional word is required.
void policy_command(const Args& args) {
  const ParsedArgs parsed =
    parse_args(args, {"--min-length", "--min-digits", "--min-lower", "--min-upper",
                      "--min-special", "--max-seq", "--max-repeat", "--expire-days",
                      "--set-time", "--code"});
  const std::string verb = parsed.positional.empty() ? "" : parsed.positional[0];
  const bool options = !parsed.values.empty();
  if (parsed.positional.size() != 1 || (verb != "init" && options))
    throw UsageError(std::string{"usage: qvkey "} + policy_usage);
  if (verb == "init") {
    const PinPolicy policy = policy_from_args(parsed);
    update_key(KeyNeed::plugged,
               [&](KeyState& state) { put_pin_policy(state, policy); });
    std::printf("PIN policy written\n");
  } else if (verb == "show") {
    show_policy();
  } else if (verb == "clear") {
    // Clears the whole list, not just the first record that put_pin_policy writes.
    update_key(KeyNeed::plugged, [](KeyState& state) { state.policy_records.clear(); });
    std::printf("PIN policy removed\n");
  } else {
    throw UsageError(std::string{"usage: qvkey "} + policy_usage);
  }
}
