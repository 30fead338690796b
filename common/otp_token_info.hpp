#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <caf/meta/type_name.hpp>

/// One OTP record on the key, as the get-info request reports it.
struct OtpTokenInfo {
  std::string name;
  uint32_t period = 0;
};

inline bool operator==(const OtpTokenInfo& x, const OtpTokenInfo& y) {
  return x.name == y.name && x.period == y.period;
}

template <class Inspector>
typename Inspector::result_type inspect(Inspector& f, OtpTokenInfo& x) {
  return f(caf::meta::type_name("OtpTokenInfo"), x.name, x.period);
}

/// The list of OTP records, in the order in which the key lists them.
using OtpTokenInfoList = std::vector<OtpTokenInfo>;
