#include "service/key/sim_access.hpp"


#include <spdlog/spdlog.h>

#include "common/errors.hpp"
#include "common/unix_clock.hpp"
#include "service/key/access_digest.hpp"
#include "service/key/pin_compliance.hpp"
#include "service/key/pin_policy_store.hpp"

namespace {

// Stores the new code's digest and set time in the policy, under its rules.
caf::error store_new_code(const std::string& new_code) {
  auto policy = read_pin_policy();
  if (!policy)
    return policy.error();
  auto outcome = check_pin_compliance(new_code, *policy);
  if (!outcome.is_compliant)
    return make_general_error(outcome.reason);
  policy->access_digest = access_digest(new_code);
  policy->set_time = unix_time_now();
  return write_pin_policy(*policy);
}

} // namespace

bool is_simaccess_empty() {
  auto policy = read_pin_policy();
  if (!policy) {
    spdlog::error("[is_simaccess_empty] Failed to read pin policy.");
    return true;
  }
  if (is_empty_digest(policy->access_digest)) {
    spdlog::info("[is_simaccess_empty] true");
    return true;
  }
  spdlog::info("[is_simaccess_empty] false");
  return false;
}

caf::expected<bool> verify_simaccess(const std::string& code) {
  auto policy = read_pin_policy();
  if (!policy)
    return policy.error();
  // A zero digest is no code: every code is wrong then.
  return !is_empty_digest(policy->access_digest)
         && access_digest(code) == policy->access_digest;
}

caf::error set_simaccess(const std::string& new_code) {
  if (!is_simaccess_empty())
    return make_general_error("The device has a PIN already.");
  return store_new_code(new_code);
}

caf::error change_simaccess(const std::string& new_code,
                            const std::string& old_code) {
  if (old_code.empty())
    return set_simaccess(new_code);
  auto right = verify_simaccess(old_code);
  if (!right)
    return right.error();
  if (!*right)
    return caf::make_error(fido_error::pin_incorrect);
  return store_new_code(new_code);
}
