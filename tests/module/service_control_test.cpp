// velkaris as a service under the service control manager stand-in: the
// states it reports, the controls, its events, and how it ends when COM or
// the key actor cannot be had.

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/request_view.hpp"
#include "tests/module/platform_state.hpp"
#include "tests/module/service_client.hpp"
#include "tests/support/simulated_key.hpp"
#include "tests/support/test_actor_system.hpp"
#include "tests/support/velkaris_under_test.hpp"
#include "win/base/error_codes.hpp"
#include "win/firewall/authorized_applications.hpp"
#include "win/scm/scm.hpp"

using namespace std::chrono_literals;

namespace {

// Builds the text that the service manager logs for each state change, which ends, for example, in
// "entered the stopped state."
std::string state_change(const char* state) {
  return std::string("The Korvane Velkaris service entered the ") + state + " state.";
}

class ServiceControl : public testing::Test {
protected:
  // Every test starts with a key that holds record "a" with period 30 and an open access policy.
  void SetUp() override {
    key.put(SimulatedKey::with_records({{"a", 30}}));
    key.put_policy(open_policy());
  }

  /// Waits until the SCM reports the service stopped and its process gone.
  ServiceQuery stopped(VelkarisUnderTest& service) {
    ServiceQuery q;
    // Polls every 50 ms for up to 15 s, and after the deadline it returns the last query so the
    // caller's check shows the failure.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    do {
      q = service.query();
      if (q.state == SERVICE_STOPPED && q.pid == 0)
        break;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return q;
  }

  std::vector<std::string> events(VelkarisUnderTest& service) {
    return service.events("Application", "KorvaneVelkaris");
  }

  SimulatedKey key;
};

TEST_F(ServiceControl, ReportsRunningWhileTheActorsShutDownThenStopPendingAndStopped) {
  auto state = key.get();
  // Touch in wait mode with a 60 s timeout makes a get-otp request block until the test sets
  // pending below.
  state.touch.mode = qvsim::TouchMode::wait;
  state.touch.timeout_ms = 60000;
  key.put(state);
  VelkarisUnderTest service{{key.environment()}};
  service.start(VelkarisUnderTest::Mode::service);
  auto front = connect_to_service(10s);
  ASSERT_TRUE(front) << service.output();
  ServiceQuery running = service.query();
  EXPECT_EQ(running.state, SERVICE_RUNNING) << running.text;
  // The service accepts only the stop and session-change controls.
  EXPECT_EQ(running.controls_accepted, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SESSIONCHANGE);
  EXPECT_NE(service.output().find("[PreMessageLoop]"), std::string::npos) << service.output();

  // A request that waits for a touch holds the key actor, and so the stop.
  request_view<fido_otp_actor> call{test_actor_system(), key_actor_of(*front)};
  auto waiting = std::async(std::launch::async, [&] {
    return call(get_atom::value, otp_atom::value, std::string{"a"}, uint64_t{59}, std::string{}, false);
  });
  // Waiting for this output line makes sure the request has reached the key before the stop is
  // sent.
  ASSERT_TRUE(service.wait_for_output("[get_otp] time=", 10s)) << service.output();
  // stop() blocks until the service ends, so it runs on another thread while the test checks the
  // state in between.
  auto stopping = std::async(std::launch::async, [&] { return service.stop(); });
  ASSERT_TRUE(service.wait_for_output("send exit...", 10s)) << service.output();
  // The actors are shutting down, yet the service manager still sees running, because stop pending
  // is reported only after they finish.
  EXPECT_EQ(service.query().state, SERVICE_RUNNING);
  EXPECT_EQ(service.events("System", "Service Control Manager"),
            (std::vector<std::string>{state_change("start pending"), state_change("running")}));

  state = key.get();
  // One pending touch lets the waiting get-otp finish, which frees the key actor so the stop can
  // go on.
  state.touch.pending = 1;
  key.put(state);
  ASSERT_EQ(stopping.wait_for(15s), std::future_status::ready);
  EXPECT_EQ(stopping.get().exit_code, 0) << service.output();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  ServiceQuery end = service.query();
  EXPECT_EQ(end.state, SERVICE_STOPPED) << end.text;
  EXPECT_EQ(end.exit_code, 0u) << end.text;
  EXPECT_EQ(service.events("System", "Service Control Manager"),
            (std::vector<std::string>{state_change("start pending"), state_change("running"),
                                      state_change("stop pending"), state_change("stopped")}));
  // Of everything in this test, only the stop writes to the application log.
  EXPECT_EQ(events(service), std::vector<std::string>{"Service stopped"});
}

TEST_F(ServiceControl, OnlyStopChangesTheStateAndUnknownControlsAreLogged) {
  VelkarisUnderTest service{{key.environment()}};
  service.start(VelkarisUnderTest::Mode::service);
  ASSERT_TRUE(connect_to_service(10s)) << service.output();
  // None of these four controls changes the state or writes an application event.
  for (const char* control : {"pause", "continue", "interrogate", "shutdown"}) {
    ProgramRun sent = service.sc({"control", VelkarisUnderTest::service_name, control});
    EXPECT_EQ(sent.exit_code, 0) << control << ": " << sent.output;
    EXPECT_EQ(service.query().state, SERVICE_RUNNING) << control;
  }
  EXPECT_EQ(events(service), std::vector<std::string>{});
  // The session-change control is accepted but has no handling.
  for (const char* control : {"14", "200"}) {
    ProgramRun sent = service.sc({"control", VelkarisUnderTest::service_name, control});
    EXPECT_EQ(sent.exit_code, 0) << control << ": " << sent.output;
  }
  EXPECT_EQ(service.query().state, SERVICE_RUNNING);
  EXPECT_EQ(events(service), (std::vector<std::string>{"Bad service request", "Bad service request"}));
}

TEST_F(ServiceControl, WithoutComItReportsStoppedWithTheComError) {
  VelkarisUnderTest service{{key.environment()}};
  ASSERT_EQ(service.velkaris({"-Service"}).exit_code, 0);
  // The second argument adds the variable to the environment of this start only.
  ProgramRun started =
    service.sc({"start", VelkarisUnderTest::service_name}, {"TRIVOND_COM_INIT_FAILURE=0x8007000E"});
  ASSERT_EQ(started.exit_code, 0) << started.output;
  ServiceQuery end = stopped(service);
  EXPECT_EQ(end.state, SERVICE_STOPPED) << end.text;
  // The failure value given in the variable comes back unchanged as the service's exit code,
  // unmasked because the service manager reports the full value.
  EXPECT_EQ(end.exit_code, static_cast<unsigned>(E_OUTOFMEMORY)) << end.text;
  // The missing output line shows that the actor side never started.
  EXPECT_EQ(service.output().find("server start..."), std::string::npos) << service.output();
  // It stopped in order: the SCM has nothing to restart.
  EXPECT_EQ(service.events("System", "Service Control Manager"),
            (std::vector<std::string>{state_change("start pending"), state_change("stopped")}));
}

TEST_F(ServiceControl, WithoutAKeyActorItReportsStoppedWithAnErrorAndAnEventAndPublishesNothing) {
  // The library path points at INCOMPLETE_LIBRARY_DIR, so the key actor cannot start, as the
  // logged error shows.
  VelkarisUnderTest service{{key.environment(), "LD_LIBRARY_PATH=" INCOMPLETE_LIBRARY_DIR}};
  service.start(VelkarisUnderTest::Mode::service);
  ServiceQuery end = stopped(service);
  EXPECT_EQ(end.state, SERVICE_STOPPED) << end.text;
  EXPECT_EQ(end.exit_code, static_cast<unsigned>(E_FAIL)) << end.text;
  EXPECT_EQ(events(service),
            (std::vector<std::string>{"Failed to start the key actor: Error(\"Failed to get function address.\")",
                                      "Service stopped"}));
  EXPECT_EQ(service.events("System", "Service Control Manager"),
            (std::vector<std::string>{state_change("start pending"), state_change("stopped")}));
  // Nothing was published, so a short attempt to connect fails.
  EXPECT_FALSE(connect_to_service(500ms));
}

TEST_F(ServiceControl, UnregServerThatCannotDeleteTheServiceKeepsLocalService) {
  VelkarisUnderTest service{{key.environment()}};
  service.start(VelkarisUnderTest::Mode::service);
  ASSERT_TRUE(connect_to_service(10s)) << service.output();
  // Marked for deletion while it runs: the removal's own delete then fails.
  ASSERT_EQ(service.sc({"delete", VelkarisUnderTest::service_name}).exit_code, 0);

  ProgramRun removed = service.velkaris({"-UnregServer"});
  // The removal's own delete fails and it returns E_FAIL, masked to the low byte of the exit
  // status.
  EXPECT_EQ(removed.exit_code, E_FAIL & 0xFF) << removed.output;
  EXPECT_NE(removed.output.find("KorvaneVelkaris: Could not delete service"), std::string::npos)
    << removed.output;
  // From here on, the test process reads the same platform root that the service uses.
  ScopedPlatformRoot root{service.root()};
  // Firewall entry and event source go first, the "LocalService" value last.
  std::vector<trivond::win::firewall::AuthorizedApplication> entries;
  EXPECT_EQ(trivond::win::firewall::load_authorized_applications(entries), S_OK);
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, event_source_key()));
  EXPECT_TRUE(registry_value(HKEY_CLASSES_ROOT, app_id_key(), L"LocalService"));
  // The removal's stop control stopped the service, and the SCM deleted it
  // then, as marked.
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  // Polls for up to 15 s, because the marked deletion happens only once the service process has
  // stopped.
  while (service_exists() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(service_exists());
  EXPECT_EQ(events(service), std::vector<std::string>{"Service stopped"});
}

} // namespace
