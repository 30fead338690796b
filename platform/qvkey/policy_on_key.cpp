/*
 * Keeps the PIN policy as a pseudo record in the key state's policy_records. Writing encodes the
 * policy with make_pin_policy_record and record_from_qv_otp. Reading base64-decodes the first
 * record's name and parses it with pin_policy_from_bytes. Only the first record is ever written or
 * read.
 */
#include "platform/qvkey/policy_on_key.hpp"

#include <algorithm>
#include <stdexcept>

#include "platform/qv_interface/base64.hpp"
#include "platform/qv_manager/record_codec.hpp"

using namespace qvsim;

void put_pin_policy(KeyState& state, const PinPolicy& policy) {
  const auto record = record_from_qv_otp(make_pin_policy_record(policy));
  if (!record)
    throw std::logic_error("the PIN-policy pseudo record is not a valid record");
  // An empty list gains the record; otherwise the first slot is overwritten and any later records
  // stay as they were.
  if (state.policy_records.empty())
    state.policy_records.push_back(*record);
  else
    state.policy_records.front() = *record;
}

std::optional<PinPolicy> pin_policy_on_key(const KeyState& state) {
  if (state.policy_records.empty())
    return std::nullopt;
  const auto bytes = base64_to_bytes(state.policy_records.front().name);
  if (!bytes)
    return std::nullopt;
  return pin_policy_from_bytes(*bytes);
}

bool holds_pin_digest(const PinPolicy& policy) {
  return std::any_of(policy.access_digest.begin(), policy.access_digest.end(),
                     [](uint8_t b) { return b != 0; });
}
