// Touch modes of the calculation and the personalisation.

#include <chrono>
#include <future>

#include "key_fixture.hpp"
#include "run_program.hpp"
#include "platform/qv_interface/pin_policy.hpp"

namespace {

using qvsim::KeyState;
using qvsim::TouchMode;

class Touch : public KeyTest {
protected:
  // Writes a fresh state with one record and the given touch settings; pending is the number of
  // touches already given.
  void set_touch(TouchMode mode, uint32_t delay_ms, uint32_t timeout_ms,
                 uint32_t pending = 0) {
    KeyState state;
    state.otp_records = {otp_record("GitHub", "12345678901234567890")};
    state.touch = {mode, delay_ms, timeout_ms, pending};
    put_state(state);
  }
};

TEST_F(Touch, ImmediateAnswersAtOnce) {
  set_touch(TouchMode::immediate, 0, 0);
  EXPECT_EQ(calculate("GitHub", 59), qv_ok);
}

TEST_F(Touch, DelayAnswersAfterTheDelay) {
  set_touch(TouchMode::delay, 150, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(calculate("GitHub", 59), qv_ok);
  // The call must take at least the 150 ms delay.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST_F(Touch, WaitGoesOnWhenTheAdminToolTouchesTheKey) {
  set_touch(TouchMode::wait, 0, 30000);
  // The calculation runs on another thread, so this one can act as the other processes.
  auto waiting = std::async(std::launch::async, [&] { return calculate("GitHub", 59); });
  // The waiting call holds no lock: other processes get through meanwhile.
  const ProgramResult status = run_qvkey({"status"});
  EXPECT_EQ(status.exit_code, 0) << status.err;
  // Checked after status has returned: the call is still waiting, so status needed no touch to get
  // through.
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(run_qvkey({"touch"}).exit_code, 0);
  EXPECT_EQ(waiting.get(), qv_ok);
  // The touch that ended the wait is used up.
  EXPECT_EQ(get_state().touch.pending, 0u);
}

TEST_F(Touch, ATouchGivenBeforeAnyCallWaitsIsKeptForTheNextWaitingCallOnly) {
  set_touch(TouchMode::wait, 0, 30000);
  ASSERT_EQ(run_qvkey({"touch"}).exit_code, 0);
  EXPECT_EQ(get_state().touch.pending, 1u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(calculate("GitHub", 59), qv_ok);
  // 15 s, half the 30 s timeout, shows that the call did not wait for its timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(get_state().touch.pending, 0u);

  KeyState state = get_state();
  state.touch.timeout_ms = 100;
  put_state(state);
  // With the kept touch used up, the next call waits and times out after 100 ms.
  EXPECT_EQ(calculate("GitHub", 59), qv_touch_timeout);
}

TEST_F(Touch, WaitWithoutTouchTimesOut) {
  set_touch(TouchMode::wait, 0, 100);
  EXPECT_EQ(calculate("GitHub", 59), qv_touch_timeout);
}

TEST_F(Touch, NeverIgnoresTouchesAndWritesNothing) {
  set_touch(TouchMode::never, 0, 50, 3);
  EXPECT_EQ(calculate("GitHub", 59), qv_touch_timeout);
  PinPolicy policy;
  policy.initialized = 1;
  EXPECT_EQ(qv_.Personalize(make_pin_policy_record(policy), nullptr, 0, 1), qv_touch_timeout);
  const KeyState after = get_state();
  EXPECT_TRUE(after.policy_records.empty());
  // Never mode leaves all three pending touches unused and stores no policy record.
  EXPECT_EQ(after.touch.pending, 3u);
}

} // namespace
