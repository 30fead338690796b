// A key with a PIN: the window opens on the login page, refuses a wrong PIN
// and shows the codes once the right one is given.

#include "tests/e2e/e2e_fixture.hpp"

namespace {

using PinSignIn = EndToEnd;

TEST_P(PinSignIn, AWrongPinIsRefusedAndTheRightOneOpensTheCodes) {
  provision_key_with_pin("Tr1vond");
  start_service();
  DesktopProgram& desktop = start_program();
  screenshot("login-page");

  screen.type("Tr1vonD");
  screen.press({"Return"});
  ASSERT_TRUE(desktop.wait_for_line("Wrong PIN", bound)) << desktop.output();
  screenshot("wrong-pin");

  sign_in("Tr1vond");
  expect_code_of("GitHub");
}

INSTANTIATE_TEST_SUITE_P(KeyModes, PinSignIn,
                         ::testing::Values(KeyMode::software, KeyMode::hardware), mode_name);

} // namespace
