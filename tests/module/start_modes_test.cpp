// How a plain start of velkaris, without a switch, decides by the AppID key
// and its "LocalService" value.

#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "common/request_view.hpp"
#include "tests/module/service_client.hpp"
#include "tests/support/simulated_key.hpp"
#include "tests/support/test_actor_system.hpp"
#include "tests/support/velkaris_under_test.hpp"
#include "win/base/error_codes.hpp"

using namespace std::chrono_literals;

namespace {

// Each test gets a fresh platform root with a key that holds record "a", and velkaris is declared
// after key so that it can take key's environment.
class StartModes : public testing::Test {
protected:
  void SetUp() override {
    key.put(SimulatedKey::with_records({{"a", 30}}));
  }

  SimulatedKey key;
  VelkarisUnderTest velkaris{{key.environment()}};
};

TEST_F(StartModes, WithoutTheAppIdKeyItEndsWithNotFoundAndNoActorSystem) {
  ProgramRun run = velkaris.velkaris({});
  // A fresh root has no AppID key, and ERROR_FILE_NOT_FOUND is small enough to fit the exit byte
  // unmasked.
  EXPECT_EQ(run.exit_code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(run.output.find("server start..."), std::string::npos) << run.output;
  EXPECT_FALSE(connect_to_service(500ms));
}

TEST_F(StartModes, WithoutLocalServiceItServesInTheBackgroundUntilKilled) {
  velkaris.start(VelkarisUnderTest::Mode::background);
  auto front = connect_to_service(10s);
  ASSERT_TRUE(front) << velkaris.output();
  request_view<fido_otp_actor> call{test_actor_system(), key_actor_of(*front)};
  auto list = call(get_atom::value, info_atom::value);
  ASSERT_TRUE(list) << print_error(list.error());
  EXPECT_EQ(*list, (OtpTokenInfoList{{"a", 30}}));
  // An empty result from wait_exit(0ms) means the process is still running.
  EXPECT_FALSE(velkaris.wait_exit(0ms));
  EXPECT_EQ(velkaris.events("Application", "KorvaneVelkaris"), std::vector<std::string>{});

  velkaris.kill(SIGTERM);
  auto status = velkaris.wait_exit(10s);
  ASSERT_TRUE(status);
  // The process was ended by the signal itself and not by an exit code.
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
  // Nothing stopped the actor side in order.
  EXPECT_EQ(velkaris.output().find("unpblish..."), std::string::npos) << velkaris.output();
}

TEST_F(StartModes, StartedByHandWhileLocalServiceIsSetItGetsTheDispatcherError) {
  // Installing sets LocalService, so the plain start goes to the service dispatcher, which fails
  // when the service manager did not start the process.
  ASSERT_EQ(velkaris.velkaris({"-Service"}).exit_code, 0);
  ProgramRun run = velkaris.velkaris({});
  EXPECT_EQ(run.exit_code, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT & 0xFF);
  EXPECT_EQ(run.output.find("server start..."), std::string::npos) << run.output;
  EXPECT_EQ(velkaris.events("Application", "KorvaneVelkaris"), std::vector<std::string>{});
  EXPECT_FALSE(connect_to_service(500ms));
}

} // namespace
