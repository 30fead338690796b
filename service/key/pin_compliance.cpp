/*
 * Judges a candidate access code against a PinPolicy in one pass over its bytes, then wraps the
 * verdict for callers. check_pin_compliance rejects zero bytes and short codes. It then walks the
 * bytes, tracking runs of neighbouring and equal values while counting character classes, and
 * compares the counts with the minimums in a fixed order. check_new_code adds the ban on empty
 * codes and turns a refusal into a general error; check_pin_policy_compliant reads the policy from
 * the key first.
 */
#include "service/key/pin_compliance.hpp"

#include <fmt/format.h>

#include "common/errors.hpp"
#include "service/key/pin_policy_store.hpp"

namespace {

struct class_counts {
  unsigned digits = 0;
  unsigned lowercase = 0;
  unsigned uppercase = 0;
  unsigned special = 0;

  // Anything outside ASCII digits and letters, bytes above 127 included, counts as special.
  void count(unsigned char byte) {
    if (byte >= '0' && byte <= '9')
      ++digits;
    else if (byte >= 'a' && byte <= 'z')
      ++lowercase;
    else if (byte >= 'A' && byte <= 'Z')
      ++uppercase;
    else
      ++special;
  }
};

PinPolicyResult broken(const char* rule, unsigned limit) {
  return PinPolicyResult{false, fmt::format(fmt::runtime(rule), limit)};
}

} // namespace

PinPolicyResult check_pin_compliance(const std::string& code,
                                     const PinPolicy& policy) {
  // Whatever the policy: a zero byte would end the code early wherever it is
  // read as a C string.
  if (code.find('\0') != std::string::npos)
    return PinPolicyResult{false, "The PIN must not contain a NUL character."};
  if (code.size() < policy.min_length)
    return broken("The minimum PIN length allowed is {}", policy.min_length);
  // Runs: a neighbour one above or below the byte before it (the direction
  // may turn within a run), or equal to it. The byte before the first is 0.
  int8_t previous = 0;
  unsigned sequence = 1;
  unsigned repeat = 1;
  class_counts counts;
  for (char c : code) {
    auto byte = static_cast<int8_t>(c);
    int difference = static_cast<int>(byte) - static_cast<int>(previous);
    if (difference == 1 || difference == -1) {
      // With max_sequential 3, "1234" fails. The first '1' differs from the starting 0 by 49, so
      // its run is 1. '2' and '3' raise the run to 2 and 3, and at '4' the run is already 3, so
      // the rule breaks; at most max_sequential bytes in a run pass.
      if (sequence >= policy.max_sequential)
        return broken("The maximum length of sequential letters allowed is {}",
                      policy.max_sequential);
      ++sequence;
    } else {
      sequence = 1;
    }
    if (byte == previous) {
      // With max_repeat 2, "aa" passes and "aaa" fails at the third 'a', when the repeat count
      // already stands at 2.
      if (repeat >= policy.max_repeat)
        return broken("The maximum pairs of repeating letters allowed is {}",
                      policy.max_repeat);
      ++repeat;
    } else {
      repeat = 1;
    }
    previous = byte;
    counts.count(static_cast<unsigned char>(c));
  }
  if (counts.digits < policy.min_digits)
    return broken("The minimum number of numeric letter required is {}",
                  policy.min_digits);
  if (counts.lowercase < policy.min_lowercase)
    return broken("The minimum number of lowercase letter required is {}",
                  policy.min_lowercase);
  if (counts.uppercase < policy.min_uppercase)
    return broken("The minimum number of uppercase letter required {}",
                  policy.min_uppercase);
  if (counts.special < policy.min_special)
    return broken("the minimum number of specical letter required is {}",
                  policy.min_special);
  return PinPolicyResult{true, ""};
}

caf::error check_new_code(const std::string& new_code, const PinPolicy& policy) {
  if (new_code.empty())
    return make_general_error("The PIN must not be empty.");
  auto outcome = check_pin_compliance(new_code, policy);
  if (!outcome.is_compliant)
    return make_general_error(outcome.reason);
  return caf::none;
}

caf::expected<PinPolicyResult>
check_pin_policy_compliant(const std::string& code) {
  auto policy = read_pin_policy();
  if (!policy)
    return policy.error();
  return check_pin_compliance(code, *policy);
}
