#pragma once

#include <cstdint>
#include <string>

#include <caf/replies_to.hpp>
#include <caf/typed_actor.hpp>

#include "common/fido_types.hpp"

/// The key actor's typed interface: nine requests, in the order in which the
/// key actor tries its handlers.
using fido_otp_actor = caf::typed_actor<
  // 1 get-info
  caf::replies_to<get_atom, info_atom>::with<OtpTokenInfoList>,
  // 2 get-otp: name, Unix time, PIN, hw_access
  caf::replies_to<get_atom, otp_atom, std::string, uint64_t, std::string,
                  bool>::with<std::string>,
  // 3 has-access
  caf::replies_to<has_atom, access_atom>::with<bool>,
  // 4 verify-access: code
  caf::replies_to<verify_atom, access_atom, std::string>::with<bool>,
  // 5 change-access: new code, old code (empty: no code set yet)
  caf::reacts_to<change_atom, access_atom, std::string, std::string>,
  // 6 check-expire
  caf::replies_to<check_atom, pin_atom, expire_atom>::with<bool>,
  // 7 check-hwaccess
  caf::replies_to<check_atom, hwaccess_atom>::with<bool>,
  // 8 check-policy
  caf::replies_to<check_atom, pin_atom, policy_atom>::with<bool>,
  // 9 check-compliant: code
  caf::replies_to<check_atom, compliant_atom, policy_atom,
                  std::string>::with<PinPolicyResult>>;

/// Where the service publishes its front actor.
constexpr const char* service_host = "127.0.0.1";
constexpr uint16_t service_port = 12900;
