#pragma once

// Service control manager stand-in.
//
// The service database is the registry stand-in's
// HKLM\SYSTEM\CurrentControlSet\Services\<name>, with the values Type,
// Start, ErrorControl, ImagePath, DisplayName, DependOnService, ObjectName,
// FailureActions (REG_BINARY, see service_database.hpp) and DeleteFlag.
// Passwords are never stored. Load-order groups, tags, reboot messages and
// failure commands are not served: no program here gives one.
//
// Services are started by the administrator's tool (velkaris-sc start),
// which runs the SCM's side of a started service in a process of its own:
// it launches the image path, receives the status reports, passes controls
// to the service's dispatcher and applies the failure actions. Its state
// lives in <root>/scm/<service name in lower case>/.
//
// Controls: ControlService hands every code to the service's handler, except
// that the service must be running (ERROR_SERVICE_NOT_ACTIVE when stopped,
// ERROR_SERVICE_CANNOT_ACCEPT_CTRL while start- or stop-pending) and a stop
// must be among the accepted controls (ERROR_INVALID_SERVICE_CONTROL).
// Pause, continue, shutdown and the other notifications reach the handler
// even when the service does not accept them: here no system sends them, so
// an administrator or a test sends them with ControlService.

#include "win/base/error_codes.hpp"
#include "win/base/types.hpp"

struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;
struct SERVICE_STATUS_HANDLE__;
using SERVICE_STATUS_HANDLE = SERVICE_STATUS_HANDLE__*;

inline const wchar_t* const SERVICES_ACTIVE_DATABASEW = L"ServicesActive";

// Access rights.
constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040;
constexpr DWORD SERVICE_INTERROGATE = 0x0080;
constexpr DWORD SERVICE_USER_DEFINED_CONTROL = 0x0100;
constexpr DWORD DELETE = 0x00010000;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

// Service types (only own-process services are served), start types and
// error controls.
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;
constexpr DWORD SERVICE_ERROR_IGNORE = 0;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;
constexpr DWORD SERVICE_ERROR_SEVERE = 2;
constexpr DWORD SERVICE_ERROR_CRITICAL = 3;

// States.
constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;
constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
constexpr DWORD SERVICE_PAUSE_PENDING = 6;
constexpr DWORD SERVICE_PAUSED = 7;

// Controls and accepted-control flags.
constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_CONTROL_PAUSE = 2;
constexpr DWORD SERVICE_CONTROL_CONTINUE = 3;
constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 5;
constexpr DWORD SERVICE_CONTROL_SESSIONCHANGE = 0xE;
constexpr DWORD SERVICE_ACCEPT_STOP = 0x1;
constexpr DWORD SERVICE_ACCEPT_PAUSE_CONTINUE = 0x2;
constexpr DWORD SERVICE_ACCEPT_SHUTDOWN = 0x4;
constexpr DWORD SERVICE_ACCEPT_SESSIONCHANGE = 0x80;

// Failure actions.
constexpr DWORD SERVICE_CONFIG_FAILURE_ACTIONS = 2;
constexpr DWORD SC_STATUS_PROCESS_INFO = 0;

enum SC_ACTION_TYPE : int {
  SC_ACTION_NONE = 0,
  SC_ACTION_RESTART = 1,
  SC_ACTION_REBOOT = 2,
  SC_ACTION_RUN_COMMAND = 3,
};

struct SC_ACTION {
  SC_ACTION_TYPE Type;
  DWORD Delay;
};

struct SERVICE_FAILURE_ACTIONSW {
  DWORD dwResetPeriod;
  LPWSTR lpRebootMsg;
  LPWSTR lpCommand;
  DWORD cActions;
  SC_ACTION* lpsaActions;
};

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;

struct SERVICE_STATUS_PROCESS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
  DWORD dwProcessId;
  DWORD dwServiceFlags;
};

struct QUERY_SERVICE_CONFIGW {
  DWORD dwServiceType;
  DWORD dwStartType;
  DWORD dwErrorControl;
  LPWSTR lpBinaryPathName;
  LPWSTR lpLoadOrderGroup;
  DWORD dwTagId;
  LPWSTR lpDependencies;
  LPWSTR lpServiceStartName;
  LPWSTR lpDisplayName;
};

using LPSERVICE_MAIN_FUNCTIONW = void (*)(DWORD argc, LPWSTR* argv);
using LPHANDLER_FUNCTION = void (*)(DWORD control);

struct SERVICE_TABLE_ENTRYW {
  LPWSTR lpServiceName;
  LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
};

// The database. Failures return null or FALSE with the last error set.

/// machine: null or empty; database: null or SERVICES_ACTIVE_DATABASEW. Fails
/// with the registry's error when the services key cannot be read.
SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD access);
/// ERROR_SERVICE_DOES_NOT_EXIST when no service has that name.
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD access);
/// Needs SC_MANAGER_CREATE_SERVICE. dependencies: a list of strings each
/// ended by NUL, the list ended by an empty string, kept as given.
/// start_name null: "LocalSystem". The password is not kept.
/// ERROR_SERVICE_EXISTS, ERROR_SERVICE_MARKED_FOR_DELETE, ERROR_INVALID_NAME;
/// ERROR_INVALID_PARAMETER for a load-order group or a tag.
SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR name, LPCWSTR display_name, DWORD access,
                         DWORD service_type, DWORD start_type, DWORD error_control,
                         LPCWSTR binary_path, LPCWSTR load_order_group, LPDWORD tag_id,
                         LPCWSTR dependencies, LPCWSTR start_name, LPCWSTR password);
/// Level SERVICE_CONFIG_FAILURE_ACTIONS only. Needs SERVICE_CHANGE_CONFIG,
/// and SERVICE_START when an action restarts the service. lpsaActions null
/// keeps the actions, cActions 0 removes them with the reset period. The
/// reboot message and the command must be null or empty
/// (ERROR_INVALID_PARAMETER), and query as null.
BOOL ChangeServiceConfig2W(SC_HANDLE service, DWORD info_level, LPVOID info);
/// The configuration packed into buffer (strings after the record);
/// ERROR_INSUFFICIENT_BUFFER with *bytes_needed when it does not fit.
BOOL QueryServiceConfigW(SC_HANDLE service, QUERY_SERVICE_CONFIGW* config, DWORD buffer_size,
                         LPDWORD bytes_needed);
/// Level SERVICE_CONFIG_FAILURE_ACTIONS: a SERVICE_FAILURE_ACTIONSW packed
/// like QueryServiceConfigW.
BOOL QueryServiceConfig2W(SC_HANDLE service, DWORD info_level, LPBYTE buffer, DWORD buffer_size,
                          LPDWORD bytes_needed);
/// Needs DELETE. A running service is marked (DeleteFlag) and removed when
/// it stops; ERROR_SERVICE_MARKED_FOR_DELETE when marked already.
BOOL DeleteService(SC_HANDLE service);
BOOL CloseServiceHandle(SC_HANDLE handle);

// Status and controls.

/// The last status the service reported; a service never started reports
/// stopped with ERROR_SERVICE_NEVER_STARTED.
BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
/// Level SC_STATUS_PROCESS_INFO: the status with the service's process id
/// (0 when stopped).
BOOL QueryServiceStatusEx(SC_HANDLE service, DWORD info_level, LPBYTE buffer, DWORD buffer_size,
                          LPDWORD bytes_needed);
/// Sends the control and waits until the service's handler has returned (at
/// most 30 s, else ERROR_SERVICE_REQUEST_TIMEOUT); status receives the latest
/// reported status. Needs SERVICE_STOP for stop, SERVICE_PAUSE_CONTINUE for
/// pause and continue, SERVICE_INTERROGATE for interrogate and
/// SERVICE_USER_DEFINED_CONTROL for every other code.
BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);

// The service process's side.

/// Connects the process to the SCM that started it, runs the first entry's
/// service function on a new thread (with the service name as its one
/// argument), and runs the registered handler for each control on the
/// calling thread. Returns TRUE once the service has reported stopped and its
/// service function has returned. Fails with
/// ERROR_FAILED_SERVICE_CONTROLLER_CONNECT when the process was not started
/// by the SCM (velkaris-sc start).
BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table);
/// The status handle of the running service; null with
/// ERROR_SERVICE_NOT_IN_EXE when the dispatcher does not run.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR name, LPHANDLER_FUNCTION handler);
/// Reports the status to the SCM; a report of SERVICE_STOPPED lets the
/// dispatcher return.
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS* status);
