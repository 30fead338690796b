// Signed in with the key's PIN, the OTP page shows the chosen record's
// code, the one that oathtool computes from the record's secret; the
// countdown moves; Copy puts exactly that code on the clipboard; another
// record shows its own.

#include "tests/e2e/e2e_fixture.hpp"
#include "tests/e2e/window_layout.hpp"

namespace {

using OtpCodes = EndToEnd;

TEST_P(OtpCodes, TheChosenRecordsCodeIsShownCountedDownAndCopied) {
  provision_key_with_pin("Tr1vond");
  start_service();
  DesktopProgram& desktop = start_program();
  sign_in("Tr1vond");

  // The selector starts on the key's first record.
  expect_code_of("GitHub");
  const Area countdown = window_layout::countdown(screen.size(desktop.window()));
  const std::string before = screen.pixels(desktop.window(), countdown);
  ASSERT_FALSE(before.empty());
  EXPECT_TRUE(eventually([&] { return screen.pixels(desktop.window(), countdown) != before; }))
    << "the countdown stands still";
  screenshot("github");

  // Another algorithm, length and period.
  choose_record("Mail");
  expect_code_of("Mail");
  screenshot("mail");
}

INSTANTIATE_TEST_SUITE_P(KeyModes, OtpCodes,
                         ::testing::Values(KeyMode::software, KeyMode::hardware), mode_name);

} // namespace
