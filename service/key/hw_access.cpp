#include "service/key/hw_access.hpp"

#include <string>

#include <spdlog/spdlog.h>

#include "common/errors.hpp"
#include "common/unix_clock.hpp"
#include "service/key/pin_compliance.hpp"
#include "service/key/pin_policy_store.hpp"
#include "service/key/vendor_lib.hpp"

namespace {

constexpr const char* probe_code = "wunv582";

uint8_t* bytes_of(std::string& s) {
  return reinterpret_cast<uint8_t*>(s.data());
}

uint32_t length_of(const std::string& s) {
  return static_cast<uint32_t>(s.size());
}

// One change-access call on a binding of its own.
uint32_t change_access_call(std::string old_code, std::string new_code) {
  VendorLib lib;
  lib.get_device();
  return lib.QV_OTP_ChangeAccess(qv_app_otp, bytes_of(old_code),
                                 length_of(old_code), bytes_of(new_code),
                                 length_of(new_code));
}

// The key refused the code after the policy was written with a new set
// time: put the record back as it was, so that a refused attempt changes
// nothing. The refusal stays the error to report.
void restore_policy(const PinPolicy& before) {
  if (auto err = write_pin_policy(before))
    spdlog::error("Failed to restore the PIN policy: {}", print_error(err));
}

// One has-access call on a binding of its own. A library that answers
// success without writing the flag leaves it at 0: no code.
uint32_t has_access_call(uint8_t& has_code) {
  VendorLib lib;
  lib.get_device();
  has_code = 0;
  return lib.QV_OTP_HasAccess(qv_app_otp, &has_code);
}

} // namespace

bool is_hwaccess_supported() {
  return change_access_call(probe_code, probe_code) != qv_access_not_supported;
}

caf::expected<bool> is_hwaccess_empty() {
  uint8_t has_code = 0;
  if (has_access_call(has_code) != qv_ok)
    return make_general_error("Failed to check if OTP is protected by PIN.");
  if (has_code != 0) {
    spdlog::info("[is_hwaccess_empty] false");
    return false;
  }
  spdlog::info("[is_hwaccess_empty] true");
  return true;
}

caf::error check_key_keeps_no_code() {
  uint8_t has_code = 0;
  auto status = has_access_call(has_code);
  if (status == qv_access_not_supported)
    return caf::none;
  if (status == qv_ok && has_code != 0)
    return make_general_error("The device has a PIN already.");
  return make_general_error("Failed to check if OTP is protected by PIN.");
}

caf::expected<bool> verify_hwaccess(const std::string& code) {
  spdlog::info("verify_hwaccess");
  auto status = change_access_call(code, code);
  if (status == qv_ok)
    return true;
  if (status == qv_wrong_access_code)
    return false;
  return make_general_error("Failed to verify PIN.");
}

caf::error set_hwmaccess(const std::string& new_code) {
  auto empty = is_hwaccess_empty();
  if (!empty)
    return empty.error();
  if (!*empty)
    return make_general_error("The device has a PIN already.");
  auto before = read_pin_policy();
  if (!before)
    return before.error();
  if (auto err = check_new_code(new_code, *before))
    return err;
  auto policy = *before;
  policy.set_time = unix_time_now();
  if (auto err = write_pin_policy(policy))
    return err;
  VendorLib lib;
  lib.get_device();
  std::string code = new_code;
  auto status = lib.QV_OTP_SetAccess(qv_app_otp, bytes_of(code),
                                     length_of(code));
  if (status != qv_ok) {
    spdlog::error("[set_hwmaccess] Failed to set access. rv={}", status);
    restore_policy(*before);
    return make_general_error("Failed to set access.");
  }
  return caf::none;
}

caf::error change_hwaccess(const std::string& new_code,
                           const std::string& old_code) {
  if (old_code.empty())
    return set_hwmaccess(new_code);
  auto before = read_pin_policy();
  if (!before)
    return before.error();
  if (auto err = check_new_code(new_code, *before))
    return err;
  // The key judges the old code before the record is touched, so a wrong
  // one leaves the record as it was. A key that cannot judge it (locked,
  // failing) refuses the change.
  auto right = verify_hwaccess(old_code);
  if (!right)
    return make_general_error("Failed to change PIN.");
  if (!*right)
    return caf::make_error(fido_error::pin_incorrect);
  auto policy = *before;
  policy.set_time = unix_time_now();
  if (auto err = write_pin_policy(policy))
    return err;
  auto status = change_access_call(old_code, new_code);
  if (status == qv_ok)
    return caf::none;
  restore_policy(*before);
  if (status == qv_wrong_access_code)
    return caf::make_error(fido_error::pin_incorrect);
  return make_general_error("Failed to change PIN.");
}
