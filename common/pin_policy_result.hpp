#pragma once

#include <string>

#include <caf/meta/type_name.hpp>

/// The answer to a compliance check of a candidate access code.
struct PinPolicyResult {
  bool is_compliant = false;
  std::string reason;
};

inline bool operator==(const PinPolicyResult& x, const PinPolicyResult& y) {
  return x.is_compliant == y.is_compliant && x.reason == y.reason;
}

template <class Inspector>
typename Inspector::result_type inspect(Inspector& f, PinPolicyResult& x) {
  return f(caf::meta::type_name("PinPolicyResult"), x.is_compliant, x.reason);
}
