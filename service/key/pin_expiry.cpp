#include "service/key/pin_expiry.hpp"

#include <cstdint>

#include <spdlog/spdlog.h>

#include "common/unix_clock.hpp"
#include "service/key/pin_policy_store.hpp"

namespace {

constexpr int64_t seconds_per_day = 86400;

} // namespace

caf::expected<bool> is_pin_expired() {
  auto policy = read_pin_policy();
  if (!policy)
    return policy.error();
  int64_t t0 = policy->set_time;
  int64_t t1 = t0 + static_cast<int64_t>(policy->expire_days) * seconds_per_day;
  int64_t now = unix_time_now();
  spdlog::info("[is_pin_expired] t0={}, t1={}, now={}", t0, t1, now);
  if (t0 != 0 && now >= t1) {
    spdlog::debug("[is_pin_expired] expired");
    return true;
  }
  spdlog::debug("[is_pin_expired] not expired");
  return false;
}

bool has_pin_policy() {
  return static_cast<bool>(read_pin_policy());
}
