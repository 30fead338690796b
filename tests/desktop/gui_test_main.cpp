// The entry point of the desktop GUI tests: the test process's actor system,
// the program's pictures and one QApplication on the offscreen platform. The
// actor system ends in order after the last test, while the application
// still stands.

#include <QApplication>
#include <gtest/gtest.h>

#include "tests/support/test_actor_system.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  test_actor_system();
  Q_INIT_RESOURCE(pictures);
  QApplication app{argc, argv};
  const int result = RUN_ALL_TESTS();
  end_test_actor_system();
  return result;
}
