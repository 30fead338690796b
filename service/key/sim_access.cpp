#include "service/key/sim_access.hpp"

#include <spdlog/spdlog.h>

#include "common/errors.hpp"
#include "common/unix_clock.hpp"
#include "service/key/access_digest.hpp"
#include "service/key/hw_access.hpp"
#include "service/key/pin_compliance.hpp"
#include "service/key/pin_policy_store.hpp"

// Every operation that sets or changes the code decides on one read of the
// policy record and writes back that same record: a read that fails refuses
// the operation, and nothing is decided on a second read.

namespace {

// True when the record holds no code; logged as the has-access check logs it.
bool holds_no_code(const PinPolicy& policy) {
  if (is_empty_digest(policy.access_digest)) {
    spdlog::info("[is_simaccess_empty] true");
    return true;
  }
  spdlog::info("[is_simaccess_empty] false");
  return false;
}

// A zero digest is no code: every code is wrong then.
bool matches_digest(const PinPolicy& policy, const std::string& code) {
  return !is_empty_digest(policy.access_digest)
         && access_digest(code) == policy.access_digest;
}

// Writes `policy`, as read, back with the new code's digest and set time,
// when the new code may be set under its rules.
caf::error store_new_code(const std::string& new_code, PinPolicy policy) {
  if (auto refused = check_new_code(new_code, policy))
    return refused;
  policy.access_digest = access_digest(new_code);
  policy.set_time = unix_time_now();
  return write_pin_policy(policy);
}

} // namespace

bool is_simaccess_empty() {
  auto policy = read_pin_policy();
  if (!policy) {
    spdlog::error("[is_simaccess_empty] Failed to read pin policy.");
    return true;
  }
  return holds_no_code(*policy);
}

caf::expected<bool> verify_simaccess(const std::string& code) {
  auto policy = read_pin_policy();
  if (!policy)
    return policy.error();
  return matches_digest(*policy, code);
}

caf::error set_simaccess(const std::string& new_code) {
  // The mode probe is one answer of the key; a first code goes into the
  // record only when the key says again that it keeps no access code of
  // its own, so that a hardware key never gets a digest beside its code.
  if (auto refused = check_key_keeps_no_code())
    return refused;
  auto policy = read_pin_policy();
  if (!policy)
    return policy.error();
  if (!holds_no_code(*policy))
    return make_general_error("The device has a PIN already.");
  return store_new_code(new_code, *policy);
}

caf::error change_simaccess(const std::string& new_code,
                            const std::string& old_code) {
  if (old_code.empty())
    return set_simaccess(new_code);
  auto policy = read_pin_policy();
  if (!policy)
    return policy.error();
  if (!matches_digest(*policy, old_code))
    return caf::make_error(fido_error::pin_incorrect);
  return store_new_code(new_code, *policy);
}
