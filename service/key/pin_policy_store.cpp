// Moving the PIN policy between the key and the service. Every operation
// makes a binding of its own and reads the record afresh: nothing is cached.

#include "service/key/pin_policy_store.hpp"

#include <array>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include <spdlog/spdlog.h>

#include "common/errors.hpp"
#include "platform/qv_interface/qv_record.hpp"
#include "service/key/access_digest.hpp"
#include "service/key/base64.hpp"
#include "service/key/vendor_lib.hpp"

namespace {

constexpr const char* uninitialised_text
  = "Failed to read PIN policy. Ask Admin to initialize the device.";
constexpr const char* list_failed_text = "Failed to read PIN policy.";

// The text of the policy record, the name of the first record of application
// 1, listed through `lib`; empty when the listing fails.
std::optional<std::string> stored_policy_text(VendorLib& lib) {
  std::array<QV_OTP, qv_max_records> records{};
  if (lib.QV_OTP_List(qv_app_policy, records.data()) != qv_ok)
    return std::nullopt;
  return record_name(records[0]);
}

// The 34 stored bytes of the policy on the key, listed through `lib`: empty
// when the text does not decode to 34 bytes, or the error of the listing.
// The one decoding of the record: every reader, the check before a code
// included, goes through it.
caf::expected<std::optional<PinPolicy>> read_stored_policy(VendorLib& lib) {
  auto text = stored_policy_text(lib);
  if (!text)
    return make_general_error(list_failed_text);
  auto bytes = base64_decode(*text);
  if (!bytes)
    return std::optional<PinPolicy>{};
  return pin_policy_from_bytes(*bytes);
}

} // namespace

caf::error write_pin_policy(const PinPolicy& policy) {
  spdlog::info("[write_pin_policy]");
  VendorLib lib;
  lib.get_device();
  auto record = make_pin_policy_record(policy);
  auto status = lib.QV_OTP_Personalize(record, nullptr, 0, 1);
  std::cout << std::hex << status << std::dec << std::endl;
  if (status == qv_ok)
    return caf::none;
  if (status == qv_touch_timeout) {
    spdlog::error("Token timed out.");
    return caf::make_error(fido_error::touch_timeout);
  }
  return make_general_error("Failed to write PIN policy.");
}

caf::expected<PinPolicy> read_pin_policy(VendorLib& lib) {
  auto stored = read_stored_policy(lib);
  if (!stored)
    return stored.error();
  if (!*stored || (*stored)->initialized == 0)
    return make_general_error(uninitialised_text);
  return **stored;
}

caf::expected<PinPolicy> read_pin_policy() {
  VendorLib lib;
  lib.get_device();
  return read_pin_policy(lib);
}

void write_sample_pin_policy() {
  const char* setting = std::getenv("VELKARIS_SAMPLE_PIN");
  std::string sample_code = setting != nullptr ? setting : "5826";
  PinPolicy policy;
  policy.initialized = 1;
  policy.access_digest = access_digest(sample_code);
  policy.set_time = 1706543134;
  policy.expire_days = 5;
  policy.min_length = 4;
  policy.min_digits = 1;
  policy.min_lowercase = 0;
  policy.min_uppercase = 1;
  policy.min_special = 1;
  policy.max_sequential = 3;
  policy.max_repeat = 2;
  write_pin_policy(policy);
}

PinPolicy read_pin_policy_unchecked() {
  VendorLib lib;
  lib.get_device();
  auto stored = read_stored_policy(lib);
  if (stored && *stored)
    return **stored;
  return PinPolicy{};
}
