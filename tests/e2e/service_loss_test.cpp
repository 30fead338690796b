// The service stops while the window is open: the pages show the error
// instead of waiting for it, and the window still closes in order, with
// exit code 0 and without the shutdown wait running out.

#include <chrono>

#include <sys/wait.h>

#include "tests/e2e/e2e_fixture.hpp"
#include "tests/e2e/window_layout.hpp"

namespace {

using ServiceLoss = EndToEnd;

TEST_P(ServiceLoss, ThePagesShowTheErrorAndTheWindowClosesInOrder) {
  provision_key_with_pin("Tr1vond");
  start_service();
  DesktopProgram& desktop = start_program();
  sign_in("Tr1vond");
  expect_code_of("GitHub");

  const ProgramRun stopped = service->stop();
  ASSERT_EQ(stopped.exit_code, 0) << stopped.output;
  ASSERT_TRUE(desktop.wait_for_line("Failed to get otp info, error=", bound)) << desktop.output();
  const Size window = screen.size(desktop.window());
  EXPECT_TRUE(eventually([&] { return shows_text(window_layout::otp_message(window)); }));
  screenshot("otp-page");

  // The PIN page asks the lost service whether a PIN is set; not knowing,
  // it shows all three fields and the error.
  choose_menu_item(2);
  EXPECT_TRUE(eventually([&] { return shows_text(window_layout::pin_message(window, true)); }));
  screenshot("pin-page");

  // The program's own shutdown wait is 10 s; the limit leaves room for it.
  const auto status = desktop.close(std::chrono::seconds(15));
  ASSERT_TRUE(status) << "still running:\n" << desktop.output();
  ASSERT_TRUE(WIFEXITED(*status)) << desktop.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << desktop.output();
  EXPECT_NE(desktop.output().find("waiting all actors done."), std::string::npos) << desktop.output();
  EXPECT_EQ(desktop.output().find("actors exiting timeout..."), std::string::npos) << desktop.output();
}

INSTANTIATE_TEST_SUITE_P(KeyModes, ServiceLoss,
                         ::testing::Values(KeyMode::software, KeyMode::hardware), mode_name);

} // namespace
