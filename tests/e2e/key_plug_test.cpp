// The key is pulled out while the window shows codes: the page says "No
// device detected."; plugged in again, the codes come back with nothing
// restarted.

#include "tests/e2e/e2e_fixture.hpp"
#include "tests/e2e/key_admin.hpp"
#include "tests/e2e/window_layout.hpp"

namespace {

using KeyPlug = EndToEnd;

TEST_P(KeyPlug, WithoutTheKeyThePageSaysSoAndTheCodesComeBackWithIt) {
  provision_key_with_pin("Tr1vond");
  start_service();
  DesktopProgram& desktop = start_program();
  sign_in("Tr1vond");
  expect_code_of("GitHub");

  qvkey({"unplug"});
  ASSERT_TRUE(desktop.wait_for_line("Failed to get otp info, error=No device detected.", bound))
    << desktop.output();
  const Area message = window_layout::otp_message(screen.size(desktop.window()));
  EXPECT_TRUE(eventually([&] { return shows_text(message); }));
  screenshot("no-device");

  qvkey({"plug"});
  expect_code_of("GitHub");
}

INSTANTIATE_TEST_SUITE_P(KeyModes, KeyPlug, ::testing::Values(KeyMode::software, KeyMode::hardware),
                         mode_name);

} // namespace
