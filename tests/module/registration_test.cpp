// What "-Service" leaves in a fresh platform root and what "-UnregServer"
// takes away again, read through the stand-ins.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/module/platform_state.hpp"
#include "tests/support/velkaris_under_test.hpp"
#include "win/eventlog/event_log.hpp"
#include "win/firewall/authorized_applications.hpp"
#include "win/scm/scm.hpp"

namespace {

using trivond::win::firewall::AuthorizedApplication;

// Widens each byte to one wide character, which gives the same text in wide form only for an ASCII
// path.
std::wstring program_path() {
  const std::string path = VelkarisUnderTest::program();
  return std::wstring(path.begin(), path.end());
}

// A failed load counts as a non-fatal test failure, and the function still returns whatever was
// loaded, possibly nothing.
std::vector<AuthorizedApplication> firewall_entries() {
  std::vector<AuthorizedApplication> entries;
  EXPECT_EQ(trivond::win::firewall::load_authorized_applications(entries), S_OK);
  return entries;
}

/// The service's configuration and failure actions as the SCM gives them.
struct InstalledService {
  DWORD type = 0;
  DWORD start = 0;
  DWORD error_control = 0;
  std::wstring command;
  std::vector<std::wstring> dependencies;
  std::wstring account;
  std::wstring display_name;
  // reset_period and actions come from the failure-actions query, with each action held as its
  // type and its delay in milliseconds.
  DWORD reset_period = 0;
  std::vector<std::pair<int, DWORD>> actions;
};

// A missing service adds a test failure and returns the defaults, so the comparisons that follow
// fail instead of crashing.
InstalledService installed_service() {
  InstalledService result;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = OpenServiceW(manager, L"KorvaneVelkaris", SERVICE_QUERY_CONFIG);
  if (service == nullptr) {
    ADD_FAILURE() << "the service is not installed";
    CloseServiceHandle(manager);
    return result;
  }
  // One 8192-byte buffer serves both queries, and a configuration larger than that makes a query
  // fail and leaves its fields at their defaults.
  std::vector<BYTE> buffer(8192);
  DWORD needed = 0;
  if (QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                          static_cast<DWORD>(buffer.size()), &needed)) {
    const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
    result.type = config->dwServiceType;
    result.start = config->dwStartType;
    result.error_control = config->dwErrorControl;
    result.command = config->lpBinaryPathName;
    // lpDependencies is a double-NUL-terminated list: each name ends in NUL and an empty name ends
    // the list, so "RPCSS\0SamSs\0\0" yields two entries.
    for (LPCWSTR d = config->lpDependencies; d != nullptr && *d != L'\0'; d += std::wcslen(d) + 1)
      result.dependencies.emplace_back(d);
    result.account = config->lpServiceStartName;
    result.display_name = config->lpDisplayName;
  }
  // Reusing the buffer here is harmless because the configuration strings above were already
  // copied into result.
  if (QueryServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, buffer.data(),
                           static_cast<DWORD>(buffer.size()), &needed)) {
    const auto* failure = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(buffer.data());
    result.reset_period = failure->dwResetPeriod;
    for (DWORD i = 0; i < failure->cActions; ++i)
      result.actions.emplace_back(failure->lpsaActions[i].Type, failure->lpsaActions[i].Delay);
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return result;
}

// Member order matters: velkaris is built first so that its root exists when the guard points the
// process at it, and destruction restores the variable before velkaris goes.
class Registration : public testing::Test {
protected:
  VelkarisUnderTest velkaris;
  ScopedPlatformRoot root{velkaris.root()};
};

TEST_F(Registration, ServiceInstallsTheServiceTheValueTheEventSourceAndTheFirewallEntry) {
  ProgramRun run = velkaris.velkaris({"-Service"});
  ASSERT_EQ(run.exit_code, 0) << run.output;

  InstalledService service = installed_service();
  EXPECT_EQ(service.type, SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(service.start, SERVICE_AUTO_START);
  EXPECT_EQ(service.error_control, SERVICE_ERROR_NORMAL);
  // The stored command line is the program path in double quotes.
  EXPECT_EQ(service.command, L"\"" + program_path() + L"\"");
  EXPECT_EQ(service.dependencies, (std::vector<std::wstring>{L"RPCSS", L"SamSs", L"Tcpip"}));
  EXPECT_EQ(service.account, L"LocalSystem");
  EXPECT_EQ(service.display_name, L"Korvane Velkaris");
  // An infinite reset period together with three restarts, each with no delay.
  EXPECT_EQ(service.reset_period, INFINITE);
  EXPECT_EQ(service.actions, (std::vector<std::pair<int, DWORD>>{
                               {SC_ACTION_RESTART, 0}, {SC_ACTION_RESTART, 0}, {SC_ACTION_RESTART, 0}}));

  // The AppID key's LocalService value names the service, and a later plain start reads that
  // value.
  auto local_service = registry_value(HKEY_CLASSES_ROOT, app_id_key(), L"LocalService");
  ASSERT_TRUE(local_service);
  EXPECT_EQ(local_service->type, REG_SZ);
  EXPECT_EQ(local_service->bytes, string_bytes(L"KorvaneVelkaris"));

  auto message_file = registry_value(HKEY_LOCAL_MACHINE, event_source_key(), L"EventMessageFile");
  ASSERT_TRUE(message_file);
  EXPECT_EQ(message_file->type, REG_EXPAND_SZ);
  EXPECT_EQ(message_file->bytes, string_bytes(program_path()));
  auto types = registry_value(HKEY_LOCAL_MACHINE, event_source_key(), L"TypesSupported");
  ASSERT_TRUE(types);
  EXPECT_EQ(types->type, REG_DWORD);
  // TypesSupported is compared as the raw bytes of a host-order DWORD.
  const DWORD seven = 7;
  EXPECT_EQ(types->bytes, std::string(reinterpret_cast<const char*>(&seven), sizeof seven));

  auto entries = firewall_entries();
  // A fresh root holds no firewall entry other than the one this install wrote.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].image_path, program_path());
  EXPECT_EQ(entries[0].name, L"Zelvantor Windows Logon Service");
  EXPECT_EQ(entries[0].scope, 0);
  EXPECT_EQ(entries[0].ip_version, 2);
  EXPECT_TRUE(entries[0].enabled);
}

TEST_F(Registration, InstallingAgainChangesNothingOfTheServiceAndWritesTheRestAgain) {
  ASSERT_EQ(velkaris.velkaris({"-Service"}).exit_code, 0);
  // An administrator's changes since the installation.
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenServiceW(manager, L"KorvaneVelkaris", SERVICE_ALL_ACCESS);
  // The administrator's settings differ from the installer's: a reset after 60 seconds and a
  // single no-op action.
  SC_ACTION none{SC_ACTION_NONE, 0};
  SERVICE_FAILURE_ACTIONSW actions{60, nullptr, nullptr, 1, &none};
  ASSERT_TRUE(ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions));
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  HKEY log = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application", 0,
                          KEY_READ | KEY_WRITE, &log),
            ERROR_SUCCESS);
  // With the event source key and the firewall entry removed, the rerun must show that it writes
  // both again.
  ASSERT_EQ(RegDeleteKeyW(log, L"Korvane Velkaris"), ERROR_SUCCESS);
  RegCloseKey(log);
  ASSERT_EQ(trivond::win::firewall::remove_authorized_application(program_path()), S_OK);

  ProgramRun again = velkaris.velkaris({"-Service"});
  EXPECT_EQ(again.exit_code, 0) << again.output;
  InstalledService kept = installed_service();
  // The kept failure actions show that a rerun does not reconfigure a service that already exists.
  EXPECT_EQ(kept.reset_period, 60u);
  EXPECT_EQ(kept.actions, (std::vector<std::pair<int, DWORD>>{{SC_ACTION_NONE, 0}}));
  EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, event_source_key()));
  EXPECT_EQ(firewall_entries().size(), 1u);
}

TEST_F(Registration, UnregServerRemovesAllButTheAppIdKey) {
  ASSERT_EQ(velkaris.velkaris({"-Service"}).exit_code, 0);
  ProgramRun removed = velkaris.velkaris({"-UnregServer"});
  EXPECT_EQ(removed.exit_code, 0) << removed.output;
  // The checks below cover each item that the install wrote, all of them gone except the AppID
  // key.
  EXPECT_TRUE(firewall_entries().empty());
  EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, event_source_key()));
  EXPECT_FALSE(service_exists());
  EXPECT_FALSE(registry_value(HKEY_CLASSES_ROOT, app_id_key(), L"LocalService"));
  // The AppID key itself stays, and only its LocalService value is removed.
  EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, app_id_key()));
  // The switches write no event.
  EXPECT_EQ(velkaris.events("Application", "KorvaneVelkaris"), std::vector<std::string>{});
}

TEST_F(Registration, ServiceWithoutServiceManagerLeavesTheValueAndTheDispatcherFails) {
  // A services database that cannot be read: the SCM does not open.
  std::filesystem::create_directories(velkaris.root() / "registry");
  // A hive file that cannot be parsed keeps the service manager from opening.
  std::ofstream{velkaris.root() / "registry" / "HKEY_LOCAL_MACHINE.json"} << "not a hive";

  ProgramRun run = velkaris.velkaris({"-Service"});
  // A process exit status keeps only the low byte, so E_FAIL is compared masked with 0xFF.
  EXPECT_EQ(run.exit_code, E_FAIL & 0xFF);
  EXPECT_NE(run.output.find("KorvaneVelkaris: Could not open Service Manager"), std::string::npos) << run.output;
  // LocalService was written before the service manager step failed, and the firewall entry never
  // was.
  EXPECT_TRUE(registry_value(HKEY_CLASSES_ROOT, app_id_key(), L"LocalService"));
  EXPECT_TRUE(firewall_entries().empty());

  // A later plain start takes service mode, and the dispatcher fails.
  ProgramRun started = velkaris.velkaris({});
  // The dispatcher error is masked to its low byte for the same reason as E_FAIL above.
  EXPECT_EQ(started.exit_code, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT & 0xFF) << started.output;
}

} // namespace
