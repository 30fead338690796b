// demo: a key ready to try the whole system.

#include <openssl/rand.h>

#include <cstdio>

#include "platform/qvkey/arguments.hpp"
#include "platform/qvkey/cli_error.hpp"
#include "platform/qvkey/commands.hpp"
#include "platform/qvkey/key_session.hpp"
#include "platform/qvkey/policy_on_key.hpp"

using namespace qvsim;

namespace {

/// Each demo key gets secrets of its own.
std::string random_secret(size_t size) {
  // RAND_bytes returns 1 only on success; any other result stops the demo before the state file is
  // touched.
  std::string secret(size, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(secret.data()),
                 static_cast<int>(size))
      != 1)
    throw RuntimeFailure("no random bytes for the secrets");
  return secret;
}

// initialized is set, but no PIN digest is stored, so status reports no PIN until one is set.
PinPolicy demo_policy() {
  PinPolicy policy;
  policy.initialized = 1;
  policy.expire_days = 90;
  policy.min_length = 6;
  policy.min_digits = 1;
  policy.min_lowercase = 1;
  policy.min_uppercase = 1;
  policy.max_sequential = 3;
  policy.max_repeat = 2;
  return policy;
}

} // namespace

void demo_command(const Args& args) {
  const ParsedArgs parsed = parse_args(args, {}, {"--hw"});
  expect_positional(parsed, 0, "demo [--hw]");
  const bool hardware = parsed.flag("--hw");
  KeyState demo;
  demo.hardware_mode = hardware;
  // Each record pairs its algorithm with a secret the size of that hash's output: 20 bytes for
  // SHA-1 and 32 for SHA-256.
  demo.otp_records = {
    {"GitHub", Algorithm::sha1, 6, 30, random_secret(20)},
    {"Mail", Algorithm::sha256, 8, 60, random_secret(32)},
    {"VPN", Algorithm::sha1, 8, 30, random_secret(20)},
  };
  // Puts the policy into demo's policy records, so the single write below stores the OTP records
  // and the policy together.
  put_pin_policy(demo, demo_policy());
  // Replaces the whole state, so earlier records, access code, injections and wrong tries are
  // lost. The directory is created if it is missing.
  create_or_update_key([&](KeyState& state) { state = demo; });
  std::printf("demo key in %s mode, no PIN yet:\n"
              "  GitHub  30 s, 6 digits, SHA1\n"
              "  Mail    60 s, 8 digits, SHA256\n"
              "  VPN     30 s, 8 digits, SHA1\n"
              "PIN policy: at least 6 characters with a digit, a lowercase and an\n"
              "uppercase letter; at most 3 sequential and 2 repeated characters;\n"
              "expires after 90 days\n",
              hardware ? "hardware" : "software");
}
