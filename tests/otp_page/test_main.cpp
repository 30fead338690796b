// The OTP page's tests run on the GUI thread of an offscreen Qt application,
// in an actor system whose clock the tests drive (manual_clock), ended in
// order after the last test.

#include <gtest/gtest.h>

#include <QApplication>

#include "common/config.hpp"
#include "tests/otp_page/manual_clock.hpp"
#include "tests/support/test_actor_system.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The tests need no display: when none is chosen, use the offscreen one.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  register_fido_types(common_config);
  use_manual_clock(common_config);
  common_actor_system = new caf::actor_system(common_config);
  QApplication app(argc, argv);
  Q_INIT_RESOURCE(pictures);
  const int result = RUN_ALL_TESTS();
  end_test_actor_system();
  return result;
}
