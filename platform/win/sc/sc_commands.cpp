/*
 * Implements the velkaris-sc commands over the Win32 service calls. Each command opens the manager
 * and the service through open_service into an Opened, whose destructor closes both handles. It
 * then performs its call, queries the status again and prints it in a fixed text layout. Failures
 * go through report_failure, which prints the system text for the error code and yields exit code
 * 1. Starting uses start_service, and waiting for a stop uses scm::request_control.
 */
#include "win/sc/sc_commands.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "win/base/last_error.hpp"
#include "win/base/wide_text.hpp"
#include "win/com/format_message.hpp"
#include "win/sc/service_monitor.hpp"
#include "win/scm/control_protocol.hpp"
#include "win/scm/scm.hpp"

namespace trivond::win::sc {

namespace {

// The longest time command_stop waits for the service to report it has stopped.
constexpr std::chrono::minutes stop_wait{2};

// FormatMessageW allocates the text, which is copied and then released with LocalFree. If no text
// is found an empty message is printed. It always returns 1 so callers can return its result
// directly.
int report_failure(const char* call, DWORD error) {
  std::wstring text;
  LPWSTR system = nullptr;
  if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                     reinterpret_cast<LPWSTR>(&system), 0, nullptr) != 0) {
    text = system;
    LocalFree(system);
  }
  std::fprintf(stderr, "[SC] %s FAILED %u:\n\n%s\n", call, static_cast<unsigned>(error),
               to_utf8(text).c_str());
  return 1;
}

/// Handles of the SCM and the service, closed at scope end.
struct Opened {
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = nullptr;
  // The service handle is closed before the manager handle it came from.
  ~Opened() {
    if (service != nullptr)
      CloseServiceHandle(service);
    if (manager != nullptr)
      CloseServiceHandle(manager);
  }
};

// On failure the error is already reported, and any handle opened so far stays in opened for its
// destructor to close.
bool open_service(const std::wstring& name, DWORD access, Opened& opened) {
  opened.manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (opened.manager == nullptr) {
    report_failure("OpenSCManager", GetLastError());
    return false;
  }
  opened.service = OpenServiceW(opened.manager, name.c_str(), access);
  if (opened.service == nullptr) {
    report_failure("OpenService", GetLastError());
    return false;
  }
  return true;
}

// Unlisted state codes print as UNKNOWN.
const char* state_text(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED:
      return "STOPPED";
    case SERVICE_START_PENDING:
      return "START_PENDING";
    case SERVICE_STOP_PENDING:
      return "STOP_PENDING";
    case SERVICE_RUNNING:
      return "RUNNING";
    case SERVICE_CONTINUE_PENDING:
      return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING:
      return "PAUSE_PENDING";
    case SERVICE_PAUSED:
      return "PAUSED";
    default:
      return "UNKNOWN";
  }
}

// Only these three start types are named; any other prints as UNKNOWN.
const char* start_text(DWORD start) {
  switch (start) {
    case SERVICE_AUTO_START:
      return "AUTO_START";
    case SERVICE_DEMAND_START:
      return "DEMAND_START";
    case SERVICE_DISABLED:
      return "DISABLED";
    default:
      return "UNKNOWN";
  }
}

const char* action_text(SC_ACTION_TYPE type) {
  switch (type) {
    case SC_ACTION_RESTART:
      return "RESTART";
    case SC_ACTION_REBOOT:
      return "REBOOT";
    case SC_ACTION_RUN_COMMAND:
      return "RUN PROCESS";
    default:
      return "NONE";
  }
}

void print_status(const std::wstring& name, const SERVICE_STATUS_PROCESS& s) {
  std::printf("SERVICE_NAME: %s\n", to_utf8(name).c_str());
  std::printf("        STATE              : %u  %s\n", static_cast<unsigned>(s.dwCurrentState),
              state_text(s.dwCurrentState));
  std::printf("        CONTROLS_ACCEPTED  : 0x%x\n", static_cast<unsigned>(s.dwControlsAccepted));
  std::printf("        WIN32_EXIT_CODE    : %u  (0x%x)\n", static_cast<unsigned>(s.dwWin32ExitCode),
              static_cast<unsigned>(s.dwWin32ExitCode));
  std::printf("        SERVICE_EXIT_CODE  : %u  (0x%x)\n",
              static_cast<unsigned>(s.dwServiceSpecificExitCode),
              static_cast<unsigned>(s.dwServiceSpecificExitCode));
  std::printf("        CHECKPOINT         : 0x%x\n", static_cast<unsigned>(s.dwCheckPoint));
  std::printf("        WAIT_HINT          : 0x%x\n", static_cast<unsigned>(s.dwWaitHint));
  std::printf("        PID                : %u\n", static_cast<unsigned>(s.dwProcessId));
}

// SC_STATUS_PROCESS_INFO fills one fixed-size SERVICE_STATUS_PROCESS, so no size retry is needed.
bool query_status(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
  DWORD needed = 0;
  if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                           sizeof status, &needed))
    return true;
  report_failure("QueryServiceStatusEx", GetLastError());
  return false;
}

/// Buffer for a packed configuration query of any size.
template <class Query>
bool query_packed(const char* call, std::vector<BYTE>& buffer, Query query) {
  DWORD needed = 0;
  // The first try uses room for both fixed structures. On ERROR_INSUFFICIENT_BUFFER the buffer is
  // resized to the reported size and the query is retried once. Strings are packed after the
  // structure in the same buffer, which must outlive any printing.
  buffer.assign(sizeof(QUERY_SERVICE_CONFIGW) + sizeof(SERVICE_FAILURE_ACTIONSW), 0);
  if (!query(buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      report_failure(call, GetLastError());
      return false;
    }
    buffer.assign(needed, 0);
    if (!query(buffer.data(), needed, &needed)) {
      report_failure(call, GetLastError());
      return false;
    }
  }
  return true;
}

void print_config(const QUERY_SERVICE_CONFIGW& c) {
  std::printf("        DISPLAY_NAME       : %s\n", to_utf8(c.lpDisplayName).c_str());
  std::printf("        TYPE               : %x  WIN32_OWN_PROCESS\n", static_cast<unsigned>(c.dwServiceType));
  std::printf("        START_TYPE         : %u  %s\n", static_cast<unsigned>(c.dwStartType),
              start_text(c.dwStartType));
  std::printf("        ERROR_CONTROL      : %u\n", static_cast<unsigned>(c.dwErrorControl));
  std::printf("        BINARY_PATH_NAME   : %s\n", to_utf8(c.lpBinaryPathName).c_str());
  const char* label = "        DEPENDENCIES       : ";
  // lpDependencies holds NUL-separated names ended by an empty one. The label is printed only
  // before the first name, and later lines get a blank label of the same width.
  for (LPCWSTR d = c.lpDependencies; d != nullptr && *d != L'\0'; d += std::wcslen(d) + 1) {
    std::printf("%s%s\n", label, to_utf8(d).c_str());
    label = "                           : ";
  }
  std::printf("        SERVICE_START_NAME : %s\n", to_utf8(c.lpServiceStartName).c_str());
}

void print_failure_actions(const SERVICE_FAILURE_ACTIONSW& f) {
  // INFINITE prints as a word instead of its number.
  if (f.dwResetPeriod == INFINITE)
    std::printf("        RESET_PERIOD (in seconds)    : INFINITE\n");
  else
    std::printf("        RESET_PERIOD (in seconds)    : %u\n", static_cast<unsigned>(f.dwResetPeriod));
  std::printf("        REBOOT_MESSAGE               : %s\n",
              f.lpRebootMsg != nullptr ? to_utf8(f.lpRebootMsg).c_str() : "");
  std::printf("        COMMAND_LINE                 : %s\n",
              f.lpCommand != nullptr ? to_utf8(f.lpCommand).c_str() : "");
  const char* label = "        FAILURE_ACTIONS              : ";
  for (DWORD i = 0; i < f.cActions; ++i) {
    std::printf("%s%s -- Delay = %u milliseconds.\n", label, action_text(f.lpsaActions[i].Type),
                static_cast<unsigned>(f.lpsaActions[i].Delay));
    label = "                                     : ";
  }
}

// The four names are matched first. Otherwise strtoul with base 0 reads decimal, 0x hex or
// leading-zero octal, so "128" and "0x80" both give 128. Empty text, trailing characters or values
// over 255 return 0. A literal "0" also gives 0, so the caller refuses it as unknown.
DWORD parse_control(const std::string& text) {
  if (text == "pause")
    return SERVICE_CONTROL_PAUSE;
  if (text == "continue")
    return SERVICE_CONTROL_CONTINUE;
  if (text == "interrogate")
    return SERVICE_CONTROL_INTERROGATE;
  if (text == "shutdown")
    return SERVICE_CONTROL_SHUTDOWN;
  char* end = nullptr;
  unsigned long code = std::strtoul(text.c_str(), &end, 0);
  return (text.empty() || *end != '\0' || code > 255) ? 0 : static_cast<DWORD>(code);
}

} // namespace

int command_start(const std::wstring& name) {
  Opened opened;
  if (!open_service(name, SERVICE_START | SERVICE_QUERY_STATUS, opened))
    return 1;
  // Still requires the SERVICE_QUERY_STATUS handle opened above, for the status query that
  // follows.
  if (LONG status = start_service(name); status != ERROR_SUCCESS)
    return report_failure("StartService", static_cast<DWORD>(status));
  SERVICE_STATUS_PROCESS status{};
  if (!query_status(opened.service, status))
    return 1;
  print_status(name, status);
  return 0;
}

int command_stop(const std::wstring& name) {
  Opened opened;
  if (!open_service(name, SERVICE_STOP | SERVICE_QUERY_STATUS, opened))
    return 1;
  SERVICE_STATUS sent{};
  // ERROR_SERVICE_CANNOT_ACCEPT_CTRL while the status says STOP_PENDING means a stop is already
  // under way, so the command goes on to wait.
  if (!ControlService(opened.service, SERVICE_CONTROL_STOP, &sent) &&
      !(GetLastError() == ERROR_SERVICE_CANNOT_ACCEPT_CTRL &&
        sent.dwCurrentState == SERVICE_STOP_PENDING))
    return report_failure("ControlService", GetLastError());
  scm::ControlReply reply{};
  // Only a timeout counts as failure; any other result falls through to print the current status.
  LONG waited = scm::request_control(name, scm::ControlRequest{scm::RequestKind::wait_stopped, 0},
                                     stop_wait, reply);
  if (waited == ERROR_SERVICE_REQUEST_TIMEOUT)
    return report_failure("StopService", static_cast<DWORD>(waited));
  SERVICE_STATUS_PROCESS status{};
  if (!query_status(opened.service, status))
    return 1;
  print_status(name, status);
  return 0;
}

int command_control(const std::wstring& name, const std::string& control) {
  const DWORD code = parse_control(control);
  // A rejected control is a usage error with exit code 2, and no handle is opened.
  if (code == 0) {
    std::fprintf(stderr, "velkaris-sc: unknown control '%s'\n", control.c_str());
    return 2;
  }
  Opened opened;
  // SERVICE_ALL_ACCESS covers whatever right the chosen control code needs.
  if (!open_service(name, SERVICE_ALL_ACCESS, opened))
    return 1;
  SERVICE_STATUS status{};
  if (!ControlService(opened.service, code, &status))
    return report_failure("ControlService", GetLastError());
  SERVICE_STATUS_PROCESS shown{};
  if (!query_status(opened.service, shown))
    return 1;
  print_status(name, shown);
  return 0;
}

int command_query(const std::wstring& name) {
  Opened opened;
  if (!open_service(name, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS, opened))
    return 1;
  SERVICE_STATUS_PROCESS status{};
  std::vector<BYTE> config;
  std::vector<BYTE> failure;
  // Evaluation stops at the first failing query, which has already printed its error.
  if (!query_status(opened.service, status) ||
      !query_packed("QueryServiceConfig", config,
                    [&](BYTE* b, DWORD size, LPDWORD needed) {
                      return QueryServiceConfigW(opened.service,
                                                 reinterpret_cast<QUERY_SERVICE_CONFIGW*>(b), size,
                                                 needed);
                    }) ||
      !query_packed("QueryServiceConfig2", failure, [&](BYTE* b, DWORD size, LPDWORD needed) {
        return QueryServiceConfig2W(opened.service, SERVICE_CONFIG_FAILURE_ACTIONS, b, size, needed);
      }))
    return 1;
  print_status(name, status);
  // The buffers are read as their structures, whose string pointers lead into the same buffers.
  print_config(*reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(config.data()));
  print_failure_actions(*reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(failure.data()));
  return 0;
}

int command_delete(const std::wstring& name) {
  Opened opened;
  if (!open_service(name, DELETE, opened))
    return 1;
  if (!DeleteService(opened.service))
    return report_failure("DeleteService", GetLastError());
  // Printed only after DeleteService succeeds.
  std::printf("[SC] DeleteService SUCCESS\n");
  return 0;
}

} // namespace trivond::win::sc
