#include "service/key/access_requests.hpp"

#include "common/errors.hpp"
#include "service/key/access_digest.hpp"
#include "service/key/pin_policy_store.hpp"

caf::expected<bool> has_access() {
  if (is_hwaccess_supported()) {
    auto empty = is_hwaccess_empty();
    if (!empty)
      return empty.error();
    return !*empty;
  }
  return !is_simaccess_empty();
}

caf::expected<bool> verify_access(const std::string& code) {
  if (is_hwaccess_supported())
    return verify_hwaccess(code);
  return verify_simaccess(code);
}

caf::error change_access(const std::string& new_code,
                         const std::string& old_code) {
  if (is_hwaccess_supported())
    return change_hwaccess(new_code, old_code);
  return change_simaccess(new_code, old_code);
}

caf::error check_otp_access(VendorLib& lib, const std::string& pin) {
  // No mode probe: a key may count the probe code as a wrong try, and only
  // a software-mode key with a code set keeps a digest in the record.
  // The record is read as verify reads it: a key whose record cannot be
  // listed, or holds none that is valid, could hold a code, and no code is
  // computed then, whatever the PIN.
  auto policy = read_pin_policy(lib);
  if (!policy)
    return policy.error();
  if (is_empty_digest(policy->access_digest))
    return caf::none;
  if (access_digest(pin) != policy->access_digest)
    return caf::make_error(fido_error::pin_incorrect);
  return caf::none;
}
