#include "service/key/pin_expiry.hpp"

#include <cstdint>

#include <spdlog/spdlog.h>

#include "common/unix_clock.hpp"
#include "service/key/pin_policy_store.hpp"

namespace {

constexpr int64_t seconds_per_day = 86400;

// Wide enough for any record: a corrupt set time near the end of the 64-bit
// range gives an expiry beyond it, which no clock reaches. 128-bit integers
// are a GCC and Clang extension, used here on purpose.
__extension__ typedef __int128 wide_seconds;

} // namespace

caf::expected<bool> is_pin_expired() {
  auto policy = read_pin_policy();
  if (!policy)
    return policy.error();
  int64_t t0 = policy->set_time;
  wide_seconds t1 = static_cast<wide_seconds>(t0)
                    + static_cast<wide_seconds>(policy->expire_days) * seconds_per_day;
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
