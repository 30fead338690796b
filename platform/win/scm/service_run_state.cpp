/*
 * Keeps each service's run state in a directory under the platform root named by the case-folded
 * service name. The directory holds status.json with the last recorded status, and monitor.lock. A
 * service counts as running only while some process holds a POSIX write lock on monitor.lock.
 * take_monitor_lock acquires that lock, and monitor_process reports the process holding it.
 * current_run_status combines the file with the lock, so a status left behind by a run whose lock
 * holder is gone reads as stopped.
 */
#include "win/scm/service_run_state.hpp"

#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unistd.h>

#include "win/base/durable_file.hpp"
#include "win/base/platform_root.hpp"
#include "win/base/wide_text.hpp"

namespace trivond::win::scm {

namespace {

std::filesystem::path lock_file(const std::wstring& service_name) {
  return run_directory(service_name) / "monitor.lock";
}

} // namespace

std::filesystem::path run_directory(const std::wstring& service_name) {
  // Folding case makes names that differ only in case share one directory.
  return platform_root() / "scm" / to_utf8(fold_case(service_name));
}

LONG make_run_directory(const std::wstring& service_name) {
  int err = 0;
  platform_directory(std::filesystem::path("scm") / to_utf8(fold_case(service_name)), err);
  return win32_error_from_errno(err);
}

std::string encode_run_status(const RunStatus& run) {
  nlohmann::json j = {
    {"type", run.status.dwServiceType},
    {"state", run.status.dwCurrentState},
    {"controls_accepted", run.status.dwControlsAccepted},
    {"exit_code", run.status.dwWin32ExitCode},
    {"service_exit_code", run.status.dwServiceSpecificExitCode},
    {"checkpoint", run.status.dwCheckPoint},
    {"wait_hint", run.status.dwWaitHint},
    {"process_id", run.process_id},
  };
  return j.dump(2) + "\n";
}

bool decode_run_status(const std::string& text, RunStatus& run) {
  // Parses without exceptions. Every field must be present, unsigned and at most 0xFFFFFFFF, so -1
  // or 4294967296 is rejected. Fields read before a bad one stay set.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object())
    return false;
  auto field = [&](const char* name, DWORD& out) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > 0xFFFFFFFF)
      return false;
    out = it->get<DWORD>();
    return true;
  };
  return field("type", run.status.dwServiceType) && field("state", run.status.dwCurrentState) &&
         field("controls_accepted", run.status.dwControlsAccepted) &&
         field("exit_code", run.status.dwWin32ExitCode) &&
         field("service_exit_code", run.status.dwServiceSpecificExitCode) &&
         field("checkpoint", run.status.dwCheckPoint) && field("wait_hint", run.status.dwWaitHint) &&
         field("process_id", run.process_id);
}

// Creates the directory first. The atomic write keeps readers from seeing a half-written file.
LONG write_run_status(const std::wstring& service_name, const RunStatus& run) {
  if (LONG status = make_run_directory(service_name); status != ERROR_SUCCESS)
    return status;
  return win32_error_from_errno(
    write_file_atomically(run_directory(service_name) / "status.json", encode_run_status(run)));
}

RunStatus current_run_status(const std::wstring& service_name) {
  RunStatus run;
  std::string text;
  // A missing, unreadable or undecodable file gives a default RunStatus.
  if (read_whole_file(run_directory(service_name) / "status.json", text) != 0 ||
      !decode_run_status(text, run))
    return RunStatus{};
  run.monitor_id = monitor_process(service_name);
  // With no lock holder, the run is reported as stopped. The exit codes of the last status are
  // kept, so the run's outcome is still visible.
  if (run.monitor_id == 0) {
    run.status.dwCurrentState = SERVICE_STOPPED;
    run.status.dwControlsAccepted = 0;
    run.status.dwCheckPoint = 0;
    run.status.dwWaitHint = 0;
    run.process_id = 0;
  }
  return run;
}

bool take_monitor_lock(const std::wstring& service_name, int& lock_fd) {
  // F_SETLK does not wait, and a zero-length lock covers the whole file. The lock lasts as long as
  // lock_fd stays open. On failure, lock_fd is -1.
  lock_fd = ::open(lock_file(service_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0)
    return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(lock_fd, F_SETLK, &lock) == 0)
    return true;
  ::close(lock_fd);
  lock_fd = -1;
  return false;
}

DWORD monitor_process(const std::wstring& service_name) {
  // Returns 0 when the file is missing or unlocked, otherwise the holder's process ID. POSIX
  // record locks do not conflict with the caller's own, so the holding process sees 0 here.
  int fd = ::open(lock_file(service_name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  DWORD holder = 0;
  if (::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK)
    holder = static_cast<DWORD>(lock.l_pid);
  ::close(fd);
  return holder;
}

void remove_run_directory(const std::wstring& service_name) {
  std::error_code ignored;
  // Errors are ignored, including a directory that does not exist.
  std::filesystem::remove_all(run_directory(service_name), ignored);
}

} // namespace trivond::win::scm
