/*
 * Tests the service control manager emulation. It creates a service and reads its configuration
 * back using a first call that reports the size needed. It sets and queries failure actions, reads
 * the status of a service that never ran, and deletes the service. It also covers the rights each
 * handle grants, the settings it refuses, and dispatcher calls made outside a service process.
 * Handle closes handles on scope exit, and strings_of splits a double-terminated list.
 */
#include <cstdlib>
#include <cwchar>
#include <gtest/gtest.h>
#include <vector>

#include "test_support.hpp"
#include "win/base/last_error.hpp"
#include "win/scm/scm.hpp"

namespace {

using trivond::win::test::TempRoot;

// Locals are destroyed in reverse order, so a service handle declared after its manager closes
// first.
struct Handle {
  SC_HANDLE h = nullptr;
  ~Handle() {
    if (h != nullptr)
      CloseServiceHandle(h);
  }
};

// Walks terminated strings until an empty one: "a\0bc\0\0" gives {"a", "bc"}, and a null list
// gives none.
std::vector<std::wstring> strings_of(LPCWSTR list) {
  std::vector<std::wstring> out;
  for (; list != nullptr && *list != L'\0'; list += std::wcslen(list) + 1)
    out.emplace_back(list);
  return out;
}

class ScmTest : public ::testing::Test {
protected:
  // Every call makes the same service, so a second call on one manager hits ERROR_SERVICE_EXISTS.
  // Dependencies form a double-terminated list, and the account is left null.
  SC_HANDLE create(SC_HANDLE manager, DWORD access) {
    return CreateServiceW(manager, L"KorvaneVelkaris", L"Korvane Velkaris", access,
                          SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                          L"\"/opt/my-tools/velkaris\"", nullptr, nullptr, L"RPCSS\0SamSs\0Tcpip\0",
                          nullptr, nullptr);
  }

  TempRoot root;
};

TEST_F(ScmTest, CreateQueryConfigureAndDelete) {
  Handle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
  ASSERT_NE(manager.h, nullptr);
  Handle service{create(manager.h, SERVICE_ALL_ACCESS)};
  ASSERT_NE(service.h, nullptr) << GetLastError();

  Handle again{create(manager.h, SERVICE_ALL_ACCESS)};
  EXPECT_EQ(again.h, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_EXISTS));

  DWORD needed = 0;
  // The first query, with no buffer, only reports the size needed. The strings in config point
  // into buffer, so buffer must stay alive and must not be resized while config is read.
  EXPECT_FALSE(QueryServiceConfigW(service.h, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(QueryServiceConfigW(service.h, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                                  needed, &needed));
  const auto& config = *reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  EXPECT_EQ(config.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(config.dwStartType, SERVICE_AUTO_START);
  EXPECT_EQ(config.dwErrorControl, SERVICE_ERROR_NORMAL);
  EXPECT_STREQ(config.lpBinaryPathName, L"\"/opt/my-tools/velkaris\"");
  EXPECT_EQ(strings_of(config.lpDependencies), (std::vector<std::wstring>{L"RPCSS", L"SamSs", L"Tcpip"}));
  // A service created with a null account is reported as LocalSystem.
  EXPECT_STREQ(config.lpServiceStartName, L"LocalSystem");
  EXPECT_STREQ(config.lpDisplayName, L"Korvane Velkaris");

  // Three restarts with no delay and an INFINITE reset period. The query returns them with a null
  // reboot message and command.
  SC_ACTION restarts[3] = {{SC_ACTION_RESTART, 0}, {SC_ACTION_RESTART, 0}, {SC_ACTION_RESTART, 0}};
  SERVICE_FAILURE_ACTIONSW actions{INFINITE, nullptr, nullptr, 3, restarts};
  ASSERT_TRUE(ChangeServiceConfig2W(service.h, SERVICE_CONFIG_FAILURE_ACTIONS, &actions));
  ASSERT_FALSE(QueryServiceConfig2W(service.h, SERVICE_CONFIG_FAILURE_ACTIONS, nullptr, 0, &needed));
  // The vector is sized again for the failure actions, which ends the earlier config view.
  buffer.assign(needed, 0);
  ASSERT_TRUE(QueryServiceConfig2W(service.h, SERVICE_CONFIG_FAILURE_ACTIONS, buffer.data(), needed, &needed));
  const auto& stored = *reinterpret_cast<SERVICE_FAILURE_ACTIONSW*>(buffer.data());
  EXPECT_EQ(stored.dwResetPeriod, INFINITE);
  EXPECT_EQ(stored.lpRebootMsg, nullptr);
  EXPECT_EQ(stored.lpCommand, nullptr);
  ASSERT_EQ(stored.cActions, 3u);
  for (DWORD i = 0; i < 3; ++i) {
    EXPECT_EQ(stored.lpsaActions[i].Type, SC_ACTION_RESTART);
    EXPECT_EQ(stored.lpsaActions[i].Delay, 0u);
  }

  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(service.h, &status));
  // A service that never ran reports SERVICE_STOPPED with ERROR_SERVICE_NEVER_STARTED, and
  // stopping it fails with ERROR_SERVICE_NOT_ACTIVE.
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_NEVER_STARTED));
  EXPECT_FALSE(ControlService(service.h, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));

  ASSERT_TRUE(DeleteService(service.h));
  // After DeleteService, opening by name fails with ERROR_SERVICE_DOES_NOT_EXIST.
  Handle gone{OpenServiceW(manager.h, L"korvanevelkaris", SERVICE_QUERY_CONFIG)};
  EXPECT_EQ(gone.h, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(ScmTest, HandlesGrantOnlyTheirRights) {
  Handle connect_only{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)};
  // A manager opened for connect only cannot create services.
  Handle none{create(connect_only.h, SERVICE_ALL_ACCESS)};
  EXPECT_EQ(none.h, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // SERVICES_ACTIVE_DATABASEW is accepted as the database name. The created service's handle
  // carries only SERVICE_CHANGE_CONFIG.
  Handle manager{OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS)};
  Handle service{create(manager.h, SERVICE_CHANGE_CONFIG)};
  ASSERT_NE(service.h, nullptr);
  SC_ACTION restart{SC_ACTION_RESTART, 0};
  SERVICE_FAILURE_ACTIONSW actions{INFINITE, nullptr, nullptr, 1, &restart};
  // With only that right, setting restart failure actions and deleting the service are both
  // refused with ERROR_ACCESS_DENIED.
  EXPECT_FALSE(ChangeServiceConfig2W(service.h, SERVICE_CONFIG_FAILURE_ACTIONS, &actions));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteService(service.h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // Any database name other than the active one fails with ERROR_DATABASE_DOES_NOT_EXIST.
  EXPECT_EQ(OpenSCManagerW(nullptr, L"Other", SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DATABASE_DOES_NOT_EXIST));
}

TEST_F(ScmTest, RefusesTheSettingsItDoesNotKeep) {
  Handle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
  // A load-order group is refused with ERROR_INVALID_PARAMETER instead of being stored.
  Handle grouped{CreateServiceW(manager.h, L"KorvaneVelkaris", nullptr, SERVICE_ALL_ACCESS,
                                SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                L"\"/opt/my-tools/velkaris\"", L"NetworkProvider", nullptr, nullptr,
                                nullptr, nullptr)};
  EXPECT_EQ(grouped.h, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  Handle service{create(manager.h, SERVICE_ALL_ACCESS)};
  ASSERT_NE(service.h, nullptr);
  WCHAR text[] = L"x";
  SERVICE_FAILURE_ACTIONSW with_message{INFINITE, text, nullptr, 0, nullptr};
  SERVICE_FAILURE_ACTIONSW with_command{INFINITE, nullptr, text, 0, nullptr};
  // Failure actions carrying a reboot message or a command are also refused with
  // ERROR_INVALID_PARAMETER.
  for (SERVICE_FAILURE_ACTIONSW* actions : {&with_message, &with_command}) {
    EXPECT_FALSE(ChangeServiceConfig2W(service.h, SERVICE_CONFIG_FAILURE_ACTIONS, actions));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST_F(ScmTest, DispatcherFailsWhenNotStartedByTheScm) {
  static const auto service_main = [](DWORD, LPWSTR*) {};
  WCHAR name[] = L"KorvaneVelkaris";
  SERVICE_TABLE_ENTRYW table[] = {{name, service_main}, {nullptr, nullptr}};
  // A process the SCM did not start has no channel to it, so the dispatcher returns
  // ERROR_FAILED_SERVICE_CONTROLLER_CONNECT.
  EXPECT_FALSE(StartServiceCtrlDispatcherW(table));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));

  // A channel variable that names no channel of the SCM does not connect.
  ::setenv("TRIVOND_SCM_CHANNEL", "0", 1);
  EXPECT_FALSE(StartServiceCtrlDispatcherW(table));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));
  ::unsetenv("TRIVOND_SCM_CHANNEL");

  // Registering a control handler when no dispatcher is running fails with
  // ERROR_SERVICE_NOT_IN_EXE.
  EXPECT_EQ(RegisterServiceCtrlHandlerW(name, [](DWORD) {}), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_IN_EXE));
}

} // namespace
