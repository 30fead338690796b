// The check-expire request of the real key actor on policy records whose
// set time lies at either end of the 64-bit range, as only a corrupt or
// forged record holds: the expiry is computed without overflow, so such a
// record has a defined answer.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/unix_clock.hpp"
#include "tests/service/key_actor_client.hpp"
#include "tests/support/log_capture.hpp"

namespace {

constexpr int64_t latest = std::numeric_limits<int64_t>::max();
constexpr int64_t earliest = std::numeric_limits<int64_t>::min();

class CorruptSetTime : public KeyActorClient {
protected:
  void TearDown() override {
    set_unix_time_for_testing(std::nullopt);
    KeyActorClient::TearDown();
  }

  std::string expired(int64_t set_time, uint16_t expire_days) {
    auto policy = open_policy();
    policy.set_time = set_time;
    policy.expire_days = expire_days;
    key.put_policy(policy);
    return check_expire();
  }
};

TEST_F(CorruptSetTime, HasADefinedExpiry) {
  provision(false, open_policy());
  struct {
    std::optional<int64_t> now; // empty: the system's clock
    int64_t set_time;
    uint16_t expire_days;
    const char* expected;
  } cases[] = {
    // The expiry lies beyond the last second any clock shows.
    {std::nullopt, latest, 65535, "false"},
    {latest, latest, 1, "false"},
    {latest, latest - 86400 + 1, 1, "false"},
    // It is reached exactly at the last second.
    {latest, latest - 86400, 1, "true"},
    {latest, latest, 0, "true"},
    // A set time before any clock: long expired.
    {std::nullopt, earliest, 65535, "true"},
  };
  for (const auto& c : cases) {
    set_unix_time_for_testing(c.now);
    EXPECT_EQ(expired(c.set_time, c.expire_days), c.expected)
      << c.set_time << " + " << c.expire_days << " days";
  }
}

TEST_F(CorruptSetTime, LogsTheExpiryItComputed) {
  provision(false, open_policy());
  set_unix_time_for_testing(1000);
  log_capture logs;
  expired(latest, 65535);
  expired(earliest, 65535);
  std::vector<std::string> computed;
  for (const auto& line : logs.lines())
    if (line.text.rfind("[is_pin_expired] t0=", 0) == 0)
      computed.push_back(line.text);
  EXPECT_EQ(computed, (std::vector<std::string>{
                        "[is_pin_expired] t0=9223372036854775807, "
                        "t1=9223372042516999807, now=1000",
                        "[is_pin_expired] t0=-9223372036854775808, "
                        "t1=-9223372031192551808, now=1000"}));
}

} // namespace
