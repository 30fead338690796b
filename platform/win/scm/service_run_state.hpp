#pragma once

// Run state of a started service, in <root>/scm/<name in lower case>/:
//   monitor.lock  write-locked (fcntl) by the SCM process of the service
//                 while it runs; the lock's owner is that process
//   status.json   the last status reported, with the service's process id
//   control       the SCM process's control socket (see control_protocol.hpp)
//   output.log    standard output and error of the service's process

#include <filesystem>
#include <string>

#include "win/base/types.hpp"
#include "win/scm/scm.hpp"

namespace trivond::win::scm {

struct RunStatus {
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0,
                        static_cast<DWORD>(ERROR_SERVICE_NEVER_STARTED), 0, 0, 0};
  /// The service's process while one runs, else 0.
  DWORD process_id = 0;
  /// The SCM process of the service while it runs, else 0.
  DWORD monitor_id = 0;
};

std::filesystem::path run_directory(const std::wstring& service_name);

/// Creates the run directory; returns the Win32 error of a failure.
LONG make_run_directory(const std::wstring& service_name);

std::string encode_run_status(const RunStatus& run);
bool decode_run_status(const std::string& text, RunStatus& run);

/// Replaces status.json atomically.
LONG write_run_status(const std::wstring& service_name, const RunStatus& run);

/// The status as the SCM knows it: the last report while the service's SCM
/// process runs; stopped once it has ended (keeping the last exit codes);
/// stopped with ERROR_SERVICE_NEVER_STARTED for a service never started.
RunStatus current_run_status(const std::wstring& service_name);

/// Takes the monitor lock for the calling process; false when another
/// process holds it. The lock lasts until the process ends.
bool take_monitor_lock(const std::wstring& service_name, int& lock_fd);

/// The process id holding the monitor lock, or 0.
DWORD monitor_process(const std::wstring& service_name);

/// Removes the run directory of a deleted service.
void remove_run_directory(const std::wstring& service_name);

} // namespace trivond::win::scm
