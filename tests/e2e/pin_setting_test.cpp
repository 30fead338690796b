// A fresh key under a PIN policy: the first PIN is set through the PIN page
// (a PIN that breaks the policy is refused), then changed; after a restart
// of TrivondM7 only the new PIN signs in.

#include <chrono>

#include <sys/wait.h>

#include "tests/e2e/e2e_fixture.hpp"
#include "tests/e2e/window_layout.hpp"

namespace {

using PinSetting = EndToEnd;

TEST_P(PinSetting, AFirstPinUnderThePolicyThenAChangeThenSignInAfterARestart) {
  provision_demo_key();
  start_service();
  DesktopProgram* desktop = &start_program();
  // The policy wants a PIN before any code is shown.
  ASSERT_TRUE(desktop->wait_for_line("PIN policy enabled but PIN is empty", bound))
    << desktop->output();
  const Size window = screen.size(desktop->window());
  EXPECT_TRUE(eventually([&] { return shows_text(window_layout::otp_message(window)); }));
  screenshot("pin-wanted");

  choose_menu_item(2);
  const Area set_message = window_layout::pin_message(window, false);
  ASSERT_TRUE(eventually([&] { return !shows_text(set_message); }));
  screenshot("set-pin-page");
  // With no PIN set the page hides the old PIN's field.
  fill_pin_page({"abc", "abc"});
  EXPECT_TRUE(eventually([&] { return shows_text(set_message); })) << "no reason shown";
  screenshot("set-pin-refused");
  EXPECT_EQ(stored_pin(), "");

  fill_pin_page({"Tr1vond", "Tr1vond"});
  ASSERT_TRUE(eventually([&] { return !stored_pin().empty(); })) << desktop->output();
  const std::string first_pin = stored_pin();
  // The window goes on to the codes with the new PIN.
  ASSERT_TRUE(desktop->wait_for_line("hw access support", bound)) << desktop->output();
  expect_code_of("GitHub");

  choose_menu_item(2);
  ASSERT_TRUE(eventually([&] { return !shows_text(window_layout::pin_message(window, true)); }));
  screenshot("change-pin-page");
  fill_pin_page({"Tr1vond", "K0rvane9", "K0rvane9"});
  ASSERT_TRUE(eventually([&] { return stored_pin() != first_pin; })) << desktop->output();
  ASSERT_TRUE(desktop->wait_for_line("hw access support", bound)) << desktop->output();
  expect_code_of("GitHub");

  const auto status = desktop->close(std::chrono::seconds(15));
  ASSERT_TRUE(status) << desktop->output();
  EXPECT_EQ(*status, 0) << desktop->output();

  desktop = &start_program();
  screen.type("Tr1vond");
  screen.press({"Return"});
  ASSERT_TRUE(desktop->wait_for_line("Wrong PIN", bound)) << desktop->output();
  sign_in("K0rvane9");
  expect_code_of("GitHub");
}

INSTANTIATE_TEST_SUITE_P(KeyModes, PinSetting,
                         ::testing::Values(KeyMode::software, KeyMode::hardware), mode_name);

} // namespace
