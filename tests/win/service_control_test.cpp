/*
 * Drives an installed test service through the service controller and checks each outcome three
 * ways: the exit code and output of velkaris-sc, the status the SCM reports, and the texts in the
 * Application and System event logs. Each test gets a fresh platform root from the fixture's
 * TempRoot member and installs the service in SetUp. In TearDown it kills any SCM monitor process
 * still left for the service. Checks on asynchronous state changes go through eventually, which
 * polls until they hold.
 */
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "test_support.hpp"
#include "win/base/last_error.hpp"
#include "win/scm/scm.hpp"
#include "win/scm/service_run_state.hpp"

namespace {

using trivond::win::test::event_texts;
using trivond::win::test::run_program;
using trivond::win::test::RunResult;
using trivond::win::test::TempRoot;

const std::wstring service_name = L"TrivondTestService";

/// Waits for the condition; the bound only keeps a broken run from hanging.
bool eventually(const std::function<bool()>& condition) {
  // With a 20 ms pause between checks, the 30 s bound allows about 1500 checks before it gives up.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class ServiceControlTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The TempRoot member is built before SetUp runs, and run_program passes on the current
    // environment, so the install runs with this test's fresh platform root.
    RunResult installed = run_program(WIN_TEST_SERVICE_PATH, {"-Service"});
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
  }

  // Ends the service's SCM process, which ends the service's process.
  void TearDown() override {
    if (DWORD monitor = trivond::win::scm::monitor_process(service_name); monitor != 0) {
      ::kill(static_cast<pid_t>(monitor), SIGTERM);
      // This waits for the monitor to be gone before the next test starts; a timeout here is
      // ignored.
      eventually([] { return trivond::win::scm::monitor_process(service_name) == 0; });
    }
  }

  RunResult sc(const std::vector<std::string>& args) {
    return run_program(VELKARIS_SC_PATH, args);
  }

  SERVICE_STATUS_PROCESS status() {
    // The struct starts zeroed, so if it is never filled, the state and process id read as 0 and
    // running() is false.
    SERVICE_STATUS_PROCESS s{};
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceW(manager, service_name.c_str(), SERVICE_QUERY_STATUS);
    DWORD needed = 0;
    QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&s), sizeof s, &needed);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return s;
  }

  bool running() {
    return status().dwCurrentState == SERVICE_RUNNING;
  }

  std::vector<std::wstring> scm_events() {
    return event_texts("System", L"Service Control Manager");
  }

  TempRoot root;
};

TEST_F(ServiceControlTest, StartControlsAndStopGoThroughEveryState) {
  RunResult started = sc({"start", "TrivondTestService"});
  ASSERT_EQ(started.exit_code, 0) << started.err;
  ASSERT_TRUE(eventually([&] { return running(); }));

  // Each control, including shutdown and the unhandled code 200, must leave the service RUNNING in
  // sc's reply.
  for (const char* control : {"pause", "continue", "interrogate", "shutdown", "200"}) {
    RunResult sent = sc({"control", "TrivondTestService", control});
    EXPECT_EQ(sent.exit_code, 0) << control << ": " << sent.err;
    EXPECT_NE(sent.out.find("RUNNING"), std::string::npos) << control;
  }
  // The four handled controls log in the order they were sent, and 200 is expected to yield only
  // "Bad service request".
  EXPECT_EQ(event_texts("Application", service_name),
            (std::vector<std::wstring>{L"control 2 reached the handler", L"control 3 reached the handler",
                                       L"control 4 reached the handler", L"control 5 reached the handler",
                                       L"Bad service request"}));

  RunResult stopped = sc({"stop", "TrivondTestService"});
  ASSERT_EQ(stopped.exit_code, 0) << stopped.err;
  EXPECT_NE(stopped.out.find("STOPPED"), std::string::npos);
  // A stop requested through sc must leave a Win32 exit code of 0.
  EXPECT_EQ(status().dwWin32ExitCode, 0u);
  EXPECT_EQ(event_texts("Application", service_name),
            (std::vector<std::wstring>{L"control 2 reached the handler", L"control 3 reached the handler",
                                       L"control 4 reached the handler", L"control 5 reached the handler",
                                       L"Bad service request", L"Service stopped"}));
  // Pause and continue add no SCM entries, so the System log holds only the four state changes of
  // one start and one stop.
  EXPECT_EQ(scm_events(), (std::vector<std::wstring>{
                            L"The TrivondTestService service entered the start pending state.",
                            L"The TrivondTestService service entered the running state.",
                            L"The TrivondTestService service entered the stop pending state.",
                            L"The TrivondTestService service entered the stopped state.",
                          }));

  RunResult queried = sc({"query", "TrivondTestService"});
  EXPECT_EQ(queried.exit_code, 0);
  EXPECT_NE(queried.out.find("STATE              : 1  STOPPED"), std::string::npos) << queried.out;
}

TEST_F(ServiceControlTest, StartingByHandGivesTheDispatcherError) {
  // Linux keeps the low 8 bits of an exit code.
  RunResult by_hand = run_program(WIN_TEST_SERVICE_PATH, {});
  EXPECT_EQ(by_hand.exit_code, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT & 0xFF);
  // The run fails before the service starts, so no event appears under the service's name.
  EXPECT_TRUE(event_texts("Application", service_name).empty());
}

TEST_F(ServiceControlTest, StartRefusesWhatTheScmRefuses) {
  RunResult missing = sc({"start", "NoSuchService"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("FAILED 1060"), std::string::npos) << missing.err;

  ASSERT_EQ(sc({"start", "TrivondTestService"}).exit_code, 0);
  // The lower-case name still finds the running service, so the second start fails as already
  // running, not as missing.
  RunResult twice = sc({"start", "trivondtestservice"});
  EXPECT_EQ(twice.exit_code, 1);
  EXPECT_NE(twice.err.find("FAILED 1056"), std::string::npos) << twice.err;
}

TEST_F(ServiceControlTest, FailureActionRestartsAServiceWhoseProcessDied) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenServiceW(manager, service_name.c_str(), SERVICE_ALL_ACCESS);
  // This sets one restart action with a 0 ms delay, and that delay is the one quoted in the
  // expected SCM message below.
  SC_ACTION restart{SC_ACTION_RESTART, 0};
  SERVICE_FAILURE_ACTIONSW actions{INFINITE, nullptr, nullptr, 1, &restart};
  ASSERT_TRUE(ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions));
  CloseServiceHandle(service);
  CloseServiceHandle(manager);

  ASSERT_EQ(sc({"start", "TrivondTestService"}).exit_code, 0);
  ASSERT_TRUE(eventually([&] { return running(); }));
  const DWORD first = status().dwProcessId;
  ASSERT_NE(first, 0u);
  ::kill(static_cast<pid_t>(first), SIGKILL);

  // SIGKILL gives the service no chance to report that it is stopping. The check passes once the
  // service is RUNNING again under a new, non-zero process id.
  ASSERT_TRUE(eventually([&] {
    SERVICE_STATUS_PROCESS s = status();
    return s.dwCurrentState == SERVICE_RUNNING && s.dwProcessId != first && s.dwProcessId != 0;
  }));
  const auto events = scm_events();
  EXPECT_NE(std::find(events.begin(), events.end(),
                      L"The TrivondTestService service terminated unexpectedly.  It has done this 1 time(s)."
                      L"  The following corrective action will be taken in 0 milliseconds: Restart the service."),
            events.end());
  EXPECT_EQ(sc({"stop", "TrivondTestService"}).exit_code, 0);
}

TEST_F(ServiceControlTest, UnregisteringARunningServiceStopsAndDeletesIt) {
  ASSERT_EQ(sc({"start", "TrivondTestService"}).exit_code, 0);
  ASSERT_TRUE(eventually([&] { return running(); }));

  // Unregistering while the service runs must stop it, end its monitor and delete the service
  // record.
  RunResult removed = run_program(WIN_TEST_SERVICE_PATH, {"/UnregServer"});
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_TRUE(eventually([] { return trivond::win::scm::monitor_process(service_name) == 0; }));
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  EXPECT_EQ(OpenServiceW(manager, service_name.c_str(), SERVICE_QUERY_STATUS), nullptr);
  // The last error is read straight after the failed OpenServiceW, before CloseServiceHandle can
  // change it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  CloseServiceHandle(manager);
  // Only the stop is logged; unregistering writes no event under the service's source.
  EXPECT_EQ(event_texts("Application", service_name), std::vector<std::wstring>{L"Service stopped"});
}

} // namespace
