// A key that waits for a touch: the page asks for it, and the code comes
// once the administrator's tool gives the touch; a touch that does not come
// times out and the page asks again.

#include "tests/e2e/e2e_fixture.hpp"
#include "tests/e2e/key_admin.hpp"
#include "tests/e2e/window_layout.hpp"

namespace {

using Touch = EndToEnd;

TEST_P(Touch, TheCodeComesAfterTheTouchAndAMissedTouchTimesOut) {
  // Each part below, from its first request to the code copied, fits in
  // one 30-second step of GitHub's and VPN's.
  leave_room_in_time_step(std::chrono::seconds{15});
  provision_key_with_pin("Tr1vond");
  qvkey({"touch-mode", "wait", "--timeout", "3000"});
  start_service();
  DesktopProgram& desktop = start_program();
  sign_in("Tr1vond");
  const Area message = window_layout::otp_message(screen.size(desktop.window()));

  // The ticker asks for the code and the page says "Please touch the key...".
  ASSERT_TRUE(desktop.wait_for_line("!! Need calculate OTP !!", bound)) << desktop.output();
  EXPECT_TRUE(eventually([&] { return shows_text(message); }));
  screenshot("touch-prompt");
  qvkey({"touch"});
  expect_code_of("GitHub");
  EXPECT_FALSE(shows_text(message));

  leave_room_in_time_step(std::chrono::seconds{15});
  choose_record("VPN");
  ASSERT_TRUE(desktop.wait_for_line("Device was not touched. Timed out..", bound))
    << desktop.output();
  screenshot("touch-timed-out");
  ASSERT_TRUE(desktop.wait_for_line("!! Need calculate OTP !!", bound)) << desktop.output();
  qvkey({"touch"});
  expect_code_of("VPN");
}

INSTANTIATE_TEST_SUITE_P(KeyModes, Touch, ::testing::Values(KeyMode::software, KeyMode::hardware),
                         mode_name);

} // namespace
