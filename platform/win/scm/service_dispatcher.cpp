#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "win/base/last_error.hpp"
#include "win/scm/control_protocol.hpp"
#include "win/scm/scm.hpp"

using namespace trivond::win::scm;

/// The one status handle of the process's running service.
struct SERVICE_STATUS_HANDLE__ {};

namespace {

struct Dispatcher {
  int channel = -1;
  int wake[2] = {-1, -1};
  std::mutex send_mutex;
  std::atomic<LPHANDLER_FUNCTION> handler{nullptr};
  std::atomic<bool> stopped{false};
  std::atomic<bool> service_returned{false};
  std::wstring name;

  void wake_up() {
    const char byte = 1;
    while (::write(wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }

  bool send(const ChannelMessage& message) {
    std::lock_guard<std::mutex> guard(send_mutex);
    return send_channel(channel, message);
  }

  /// Orders what follows after every status the service has sent. The SCM
  /// sends a control only after the status that allows it (a stop after
  /// "running"), but that order passes through the SCM's process; passing
  /// the lock that every report is sent under makes it an order within this
  /// process too, so the handler sees all the service thread did before.
  void after_reports() {
    std::lock_guard<std::mutex> guard(send_mutex);
  }
};

SERVICE_STATUS_HANDLE__ status_handle;
std::atomic<Dispatcher*> active{nullptr};

/// The channel the SCM handed down, with the start message read from it; -1
/// when the process was not started by the SCM.
int take_channel(std::wstring& name) {
  const char* text = std::getenv(channel_variable);
  if (text == nullptr)
    return -1;
  char* end = nullptr;
  long fd = std::strtol(text, &end, 10);
  ::unsetenv(channel_variable);
  if (*end != '\0' || fd < 0 || fd > 65535)
    return -1;
  struct stat st {};
  int type = 0;
  socklen_t length = sizeof type;
  if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode) ||
      ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &length) != 0 ||
      type != SOCK_SEQPACKET)
    return -1;
  ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  pollfd ready{static_cast<int>(fd), POLLIN, 0};
  ChannelMessage start{};
  if (::poll(&ready, 1, 0) != 1 || !receive_channel(static_cast<int>(fd), start) ||
      start.kind != ChannelKind::start) {
    ::close(static_cast<int>(fd));
    return -1;
  }
  name = start.name;
  return static_cast<int>(fd);
}

/// Runs controls on the calling thread until the service has stopped and its
/// service function has returned.
void serve_controls(Dispatcher& d) {
  bool channel_open = true;
  while (!(d.stopped && d.service_returned)) {
    pollfd fds[2] = {{channel_open ? d.channel : -1, POLLIN, 0}, {d.wake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0)
      continue;
    if (fds[1].revents != 0) {
      char drain[64];
      while (::read(d.wake[0], drain, sizeof drain) < 0 && errno == EINTR) {
      }
    }
    if (fds[0].revents == 0)
      continue;
    ChannelMessage message{};
    if (!receive_channel(d.channel, message)) {
      channel_open = false;
      continue;
    }
    if (message.kind != ChannelKind::control)
      continue;
    d.after_reports();
    if (LPHANDLER_FUNCTION handler = d.handler.load())
      handler(message.control);
    ChannelMessage done{};
    done.kind = ChannelKind::control_done;
    done.control = message.control;
    d.send(done);
  }
}

} // namespace

BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table) {
  if (table == nullptr || table[0].lpServiceName == nullptr || table[0].lpServiceProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (active.load() != nullptr) {
    SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
    return FALSE;
  }
  Dispatcher d;
  d.channel = take_channel(d.name);
  if (d.channel < 0) {
    SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return FALSE;
  }
  ChannelMessage connected{};
  connected.kind = ChannelKind::connected;
  if (::pipe2(d.wake, O_CLOEXEC | O_NONBLOCK) != 0 || !d.send(connected)) {
    ::close(d.channel);
    SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return FALSE;
  }
  active = &d;
  const LPSERVICE_MAIN_FUNCTIONW service_main = table[0].lpServiceProc;
  std::thread service_thread;
  try {
    service_thread = std::thread([&d, service_main] {
      std::wstring name = d.name;
      LPWSTR argv[] = {name.data(), nullptr};
      service_main(1, argv);
      d.service_returned = true;
      d.wake_up();
    });
  } catch (const std::system_error&) {
    active = nullptr;
    ::close(d.channel);
    ::close(d.wake[0]);
    ::close(d.wake[1]);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  serve_controls(d);
  service_thread.join();
  active = nullptr;
  ::close(d.channel);
  ::close(d.wake[0]);
  ::close(d.wake[1]);
  return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR name, LPHANDLER_FUNCTION handler) {
  Dispatcher* d = active.load();
  if (d == nullptr) {
    SetLastError(ERROR_SERVICE_NOT_IN_EXE);
    return nullptr;
  }
  if (name == nullptr || handler == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  d->handler = handler;
  return &status_handle;
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS* status) {
  Dispatcher* d = active.load();
  if (handle != &status_handle || d == nullptr || d->handler.load() == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (status == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // A service module keeps one status record that its control handler and
  // its service thread both report, the state exchanged atomically
  // (InterlockedExchange) while the other may be reporting: the state is
  // read once, the same way, and the record's other fields field by field.
  const DWORD state = __atomic_load_n(&status->dwCurrentState, __ATOMIC_SEQ_CST);
  if (state < SERVICE_STOPPED || state > SERVICE_PAUSED) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  ChannelMessage report{};
  report.kind = ChannelKind::status;
  report.status.dwServiceType = status->dwServiceType;
  report.status.dwCurrentState = state;
  report.status.dwControlsAccepted = status->dwControlsAccepted;
  report.status.dwWin32ExitCode = status->dwWin32ExitCode;
  report.status.dwServiceSpecificExitCode = status->dwServiceSpecificExitCode;
  report.status.dwCheckPoint = status->dwCheckPoint;
  report.status.dwWaitHint = status->dwWaitHint;
  const bool sent = d->send(report);
  if (state == SERVICE_STOPPED) {
    d->stopped = true;
    d->wake_up();
  }
  if (!sent) {
    SetLastError(ERROR_SERVICE_NOT_ACTIVE);
    return FALSE;
  }
  return TRUE;
}
