/*
 * Runs a started service in a forked monitor process. start_service checks the record and forks;
 * the child detaches, takes the service's monitor lock and runs a Monitor, while the parent blocks
 * on a pipe until the Monitor reports that the program connected or that the start failed.
 * Monitor::run polls a signalfd, the listening control socket and the channel to the launched
 * program, and wakes for two timers: the connect deadline and a scheduled restart. Client controls
 * queue in queued_ and reach the program one at a time through in_flight_, each answered on
 * control_done or when the program ends. When no program runs and no restart is due, finish
 * answers the remaining clients, and the run closes inside a record transaction that removes a
 * service marked for deletion.
 */
#include "win/sc/service_monitor.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "win/base/error_codes.hpp"
#include "win/eventlog/event_log.hpp"
#include "win/sc/service_launch.hpp"
#include "win/scm/control_protocol.hpp"
#include "win/scm/service_database.hpp"
#include "win/scm/service_run_state.hpp"

namespace trivond::win::sc {

namespace {

using clock = std::chrono::steady_clock;
using scm::ChannelKind;
using scm::ChannelMessage;
using scm::ControlReply;
using scm::ControlRequest;
using scm::RequestKind;

// A launched program must send connected within this time or run kills it; the exit then counts as
// a failed start (ERROR_SERVICE_REQUEST_TIMEOUT), not as a failure, so no restart follows.
constexpr std::chrono::seconds connect_timeout{30};
// Time a client gets to deliver its whole ControlRequest; the event loop waits inside read_exact
// meanwhile, so one silent client delays every other descriptor by up to this much.
constexpr std::chrono::seconds request_read_timeout{1};

// Wording for the event-log messages; any value not listed, SERVICE_PAUSED among them, reads as
// paused.
const wchar_t* state_name(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED:
      return L"stopped";
    case SERVICE_START_PENDING:
      return L"start pending";
    case SERVICE_STOP_PENDING:
      return L"stop pending";
    case SERVICE_RUNNING:
      return L"running";
    case SERVICE_CONTINUE_PENDING:
      return L"continue pending";
    case SERVICE_PAUSE_PENDING:
      return L"pause pending";
    default:
      return L"paused";
  }
}

// Owns one run of the service: the launched program and its channel, the listening control socket
// and the clients held open on it. Every member is touched only from run's poll loop and the
// handlers it calls.
class Monitor {
public:
  Monitor(std::wstring name, int ready_fd) : name_(std::move(name)), ready_fd_(ready_fd) {
  }

  void run();

private:
  void log_event(WORD type, const std::wstring& text);
  void set_state(DWORD state, DWORD exit_code);
  void write_status();
  void report_ready(LONG result);
  bool launch();
  void on_signal();
  void on_channel();
  void drain_channel();
  void on_child_exit(bool terminating);
  void on_client();
  void reply(int client, LONG error);
  LONG refusal(DWORD control) const;
  void forward_next_control();
  void take_failure_action();
  void finish();
  int poll_timeout() const;

  std::wstring name_;
  // Set only when launch has read the record successfully.
  std::wstring display_name_;
  // Write end of start_service's pipe; report_ready writes one LONG and sets this to -1, so only
  // the first outcome reaches the waiting caller.
  int ready_fd_;
  int listen_fd_ = -1;
  int signal_fd_ = -1;
  // pid and channel are -1 while no program runs; on_child_exit resets it to that.
  LaunchedService child_;
  // Set by the connected message; until then refusal turns every control away, and on_child_exit
  // uses it to tell a failed start from a failure.
  bool connected_ = false;
  bool terminating_ = false;
  scm::RunStatus run_;
  struct PendingControl {
    int client;
    DWORD control;
  };
  // Accepted controls not yet sent; each client socket stays open until reply answers and closes
  // it.
  std::deque<PendingControl> queued_;
  // The one control sent and awaiting control_done; forward_next_control sends nothing while it is
  // set.
  std::optional<PendingControl> in_flight_;
  // Clients of wait_stopped, answered when the program ends or in finish.
  std::vector<int> waiters_;
  unsigned failures_ = 0;
  std::optional<clock::time_point> last_failure_;
  std::optional<clock::time_point> connect_deadline_;
  // Set by take_failure_action; keeps run's loop going while no program runs.
  std::optional<clock::time_point> restart_at_;
};

// An event source is opened and closed around each message, so nothing is held between messages;
// when the source cannot be opened the message is dropped.
void Monitor::log_event(WORD type, const std::wstring& text) {
  HANDLE source = RegisterEventSourceW(nullptr, L"Service Control Manager");
  if (source == nullptr)
    return;
  LPCWSTR strings[] = {text.c_str()};
  ReportEventW(source, type, 0, 0, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
}

void Monitor::write_status() {
  scm::write_run_status(name_, run_);
}

// Replaces the whole status with one that accepts no controls, so refusal rejects a stop until the
// program reports again. The event is logged only on a change: a repeated STOPPED rewrites the
// file without a second event.
void Monitor::set_state(DWORD state, DWORD exit_code) {
  const DWORD before = run_.status.dwCurrentState;
  run_.status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, state, 0, exit_code, 0, 0, 0};
  write_status();
  if (state != before)
    log_event(EVENTLOG_INFORMATION_TYPE,
              L"The " + display_name_ + L" service entered the " + state_name(state) + L" state.");
}

// Only EINTR is retried; the pipe is closed either way. When nothing was written, the parent reads
// end of file and returns ERROR_SERVICE_REQUEST_TIMEOUT.
void Monitor::report_ready(LONG result) {
  if (ready_fd_ < 0)
    return;
  while (::write(ready_fd_, &result, sizeof result) < 0 && errno == EINTR) {
  }
  ::close(ready_fd_);
  ready_fd_ = -1;
}

/// Launches the program from the current record; false when it cannot run.
bool Monitor::launch() {
  // The record is read on every launch, so a restart uses the current image path and stops once
  // the service is disabled or marked for deletion.
  scm::ServiceConfig config;
  LONG status = scm::read_service(name_, config);
  if (status == ERROR_SUCCESS && config.marked_for_delete)
    status = ERROR_SERVICE_MARKED_FOR_DELETE;
  else if (status == ERROR_SUCCESS && config.start == SERVICE_DISABLED)
    status = ERROR_SERVICE_DISABLED;
  if (status == ERROR_SUCCESS) {
    display_name_ = config.display_name;
    status = launch_service(name_, config.image_path, child_);
  }
  // On a restart ready_fd_ is already -1, so the error reaches only the status file and the event
  // log.
  if (status != ERROR_SUCCESS) {
    set_state(SERVICE_STOPPED, static_cast<DWORD>(status));
    report_ready(status);
    return false;
  }
  connected_ = false;
  connect_deadline_ = clock::now() + connect_timeout;
  run_.process_id = static_cast<DWORD>(child_.pid);
  set_state(SERVICE_START_PENDING, 0);
  return true;
}

void Monitor::reply(int client, LONG error) {
  ControlReply answer{error, run_.status};
  scm::write_exact(client, &answer, sizeof answer);
  ::close(client);
}

// Checks run in order: a program not yet connected gets ERROR_SERVICE_NOT_ACTIVE although its
// state is start pending. Only stop is checked against dwControlsAccepted; for example, when
// running with accepted controls 0, a stop gets ERROR_INVALID_SERVICE_CONTROL and a pause is
// passed on.
LONG Monitor::refusal(DWORD control) const {
  const DWORD state = run_.status.dwCurrentState;
  if (child_.pid < 0 || !connected_ || state == SERVICE_STOPPED)
    return ERROR_SERVICE_NOT_ACTIVE;
  if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING)
    return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  if (control == SERVICE_CONTROL_STOP && (run_.status.dwControlsAccepted & SERVICE_ACCEPT_STOP) == 0)
    return ERROR_INVALID_SERVICE_CONTROL;
  return ERROR_SUCCESS;
}

/// Passes the oldest queued control on, answering those refused meanwhile.
void Monitor::forward_next_control() {
  while (!in_flight_ && !queued_.empty()) {
    PendingControl next = queued_.front();
    queued_.pop_front();
    // Checked again at dequeue, as the state may have changed while waiting: a second stop queued
    // behind a first finds the service stop pending and gets ERROR_SERVICE_CANNOT_ACCEPT_CTRL.
    if (LONG refused = refusal(next.control); refused != ERROR_SUCCESS) {
      reply(next.client, refused);
      continue;
    }
    ChannelMessage message{};
    message.kind = ChannelKind::control;
    message.control = next.control;
    if (!scm::send_channel(child_.channel, message)) {
      reply(next.client, ERROR_SERVICE_NOT_ACTIVE);
      continue;
    }
    in_flight_ = next;
  }
}

// One connection is handled fully before returning; a client whose request does not arrive whole
// in time is closed with no reply.
void Monitor::on_client() {
  int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0)
    return;
  ControlRequest request{};
  if (scm::read_exact(client, &request, sizeof request, request_read_timeout) != 0) {
    ::close(client);
    return;
  }
  if (request.kind == RequestKind::wait_stopped) {
    // No program runs, including while a restart is pending, so the service counts as stopped.
    if (child_.pid < 0)
      reply(client, ERROR_SUCCESS);
    else
      waiters_.push_back(client);
    return;
  }
  if (request.kind != RequestKind::control) {
    reply(client, ERROR_INVALID_PARAMETER);
    return;
  }
  // Refused at once instead of queued, so a refusal never waits behind earlier controls.
  if (LONG refused = refusal(request.control); refused != ERROR_SUCCESS) {
    reply(client, refused);
    return;
  }
  queued_.push_back(PendingControl{client, request.control});
  forward_next_control();
}

void Monitor::on_channel() {
  ChannelMessage message{};
  // After this the loop polls descriptor -1, which poll ignores; the program's end still arrives
  // through SIGCHLD.
  if (!scm::receive_channel(child_.channel, message)) {
    ::close(child_.channel);
    child_.channel = -1;
    return;
  }
  switch (message.kind) {
    case ChannelKind::connected:
      connected_ = true;
      connect_deadline_.reset();
      report_ready(ERROR_SUCCESS);
      break;
    case ChannelKind::status: {
      const DWORD before = run_.status.dwCurrentState;
      // Replaced wholesale, including dwControlsAccepted, which refusal consults.
      run_.status = message.status;
      write_status();
      if (message.status.dwCurrentState != before)
        log_event(EVENTLOG_INFORMATION_TYPE, L"The " + display_name_ + L" service entered the " +
                                               state_name(message.status.dwCurrentState) + L" state.");
      break;
    }
    case ChannelKind::control_done:
      if (in_flight_) {
        reply(in_flight_->client, ERROR_SUCCESS);
        in_flight_.reset();
      }
      // Runs even when nothing was in flight, so the queue always gets a chance to advance.
      forward_next_control();
      break;
    default:
      break;
  }
}

/// Takes in what an ended program sent before it ended.
void Monitor::drain_channel() {
  while (child_.channel >= 0) {
    pollfd p{child_.channel, POLLIN, 0};
    // A zero timeout takes only messages already buffered, so a STOPPED report sent just before
    // exit counts before on_child_exit decides whether the end was a failure.
    if (::poll(&p, 1, 0) != 1)
      return;
    on_channel();
  }
}

void Monitor::take_failure_action() {
  scm::ServiceConfig config;
  if (scm::read_service(name_, config) != ERROR_SUCCESS)
    return;
  const auto now = clock::now();
  const DWORD reset = config.failure.reset_period;
  // The count restarts when more than reset seconds passed since the previous failure; INFINITE
  // never resets it.
  if (last_failure_ && reset != INFINITE && now - *last_failure_ > std::chrono::seconds(reset))
    failures_ = 0;
  ++failures_;
  last_failure_ = now;
  std::wstring text = L"The " + display_name_ + L" service terminated unexpectedly.  It has done this " +
                      std::to_wstring(failures_) + L" time(s).";
  const auto& actions = config.failure.actions;
  if (!actions.empty() && !config.marked_for_delete) {
    // Failure n takes action n, and the last action for every later one: with actions {restart,
    // none}, failure 1 takes min(1,2)-1 = 0 (restart), and failures 2 and 3 take min(2,2)-1 =
    // min(3,2)-1 = 1 (none).
    const SC_ACTION action = actions[std::min<std::size_t>(failures_, actions.size()) - 1];
    if (action.Type == SC_ACTION_RESTART) {
      text += L"  The following corrective action will be taken in " + std::to_wstring(action.Delay) +
              L" milliseconds: Restart the service.";
      restart_at_ = now + std::chrono::milliseconds(action.Delay);
    } else if (action.Type != SC_ACTION_NONE) {
      text += L"  Its corrective action is not carried out here.";
    }
  }
  log_event(EVENTLOG_ERROR_TYPE, text);
}

void Monitor::on_child_exit(bool terminating) {
  int wstatus = 0;
  // Blocks when terminating, since SIGKILL was just sent; otherwise WNOHANG returns without change
  // when the program has not ended yet.
  if (::waitpid(child_.pid, &wstatus, terminating ? 0 : WNOHANG) <= 0)
    return;
  drain_channel();
  // Captured before the resets below erase them.
  const bool was_connected = connected_;
  const bool reported_stopped = run_.status.dwCurrentState == SERVICE_STOPPED;
  if (child_.channel >= 0)
    ::close(child_.channel);
  child_ = LaunchedService{};
  connected_ = false;
  connect_deadline_.reset();
  run_.process_id = 0;
  if (in_flight_) {
    reply(in_flight_->client, ERROR_SERVICE_NOT_ACTIVE);
    in_flight_.reset();
  }
  // With pid now -1, refusal answers every queued control with ERROR_SERVICE_NOT_ACTIVE.
  forward_next_control();
  if (!was_connected) {
    set_state(SERVICE_STOPPED, ERROR_SERVICE_REQUEST_TIMEOUT);
    report_ready(ERROR_SERVICE_REQUEST_TIMEOUT);
  } else if (reported_stopped) {
    // The program reported stopped itself; only the file is rewritten, now with process id 0,
    // keeping its exit code.
    write_status();
  } else {
    // Ended without reporting stopped: a failure, and the failure actions run unless the monitor
    // killed it itself.
    set_state(SERVICE_STOPPED, ERROR_PROCESS_ABORTED);
    if (!terminating)
      take_failure_action();
  }
  for (int waiter : waiters_)
    reply(waiter, ERROR_SUCCESS);
  waiters_.clear();
}

// signal_fd_ is non-blocking, so the loop takes every queued signal and stops when none is left.
// SIGTERM, SIGINT or SIGHUP kill the program, cancel any restart and make run stop.
void Monitor::on_signal() {
  signalfd_siginfo info{};
  while (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (info.ssi_signo == SIGCHLD) {
      if (child_.pid > 0)
        on_child_exit(false);
    } else {
      terminating_ = true;
      restart_at_.reset();
      if (child_.pid > 0) {
        ::kill(child_.pid, SIGKILL);
        on_child_exit(true);
      }
    }
  }
}

// The earlier of the two timers; -1 waits without limit. Example: a restart due in 1500 ms and no
// connect deadline gives 1500; a past deadline gives 0; the loop recomputes after each wait, so
// the cap of 60000 only bounds one wait.
int Monitor::poll_timeout() const {
  std::optional<clock::time_point> next = connect_deadline_;
  if (restart_at_ && (!next || *restart_at_ < *next))
    next = restart_at_;
  if (!next)
    return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*next - clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

void Monitor::finish() {
  // Only reaches the caller when no outcome was reported yet.
  report_ready(ERROR_SERVICE_REQUEST_TIMEOUT);
  for (int waiter : waiters_)
    reply(waiter, ERROR_SUCCESS);
  while (!queued_.empty()) {
    reply(queued_.front().client, ERROR_SERVICE_NOT_ACTIVE);
    queued_.pop_front();
  }
  ::close(listen_fd_);
  ::unlink((scm::run_directory(name_) / "control").c_str());
  // Ending the process releases the monitor lock; a deletion requested while
  // the lock was held is carried out here, after that.
}

// Signals are blocked before signalfd so that they queue for it instead of taking their default
// action; with SIGPIPE ignored, sends to closed clients fail instead of ending the process.
void Monitor::run() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
    sigaddset(&signals, s);
  ::sigprocmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  signal_fd_ = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  listen_fd_ = scm::listen_control_socket(name_);
  if (signal_fd_ < 0 || listen_fd_ < 0) {
    report_ready(win32_error_from_errno(errno));
    return;
  }
  if (!launch()) {
    finish();
    return;
  }
  // Ends when no program runs and no restart is due, such as after a launch that failed.
  while (child_.pid > 0 || restart_at_) {
    pollfd fds[3] = {{signal_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}, {child_.channel, POLLIN, 0}};
    if (::poll(fds, 3, poll_timeout()) < 0 && errno != EINTR)
      break;
    // Signals come first, so a termination ends the loop before more channel or client input is
    // handled.
    if (fds[0].revents != 0)
      on_signal();
    if (terminating_)
      break;
    // Channel before clients, so the latest status and control_done are applied before new
    // requests are judged.
    if (child_.channel >= 0 && fds[2].revents != 0)
      on_channel();
    if (fds[1].revents != 0)
      on_client();
    const auto now = clock::now();
    // Only kills; the exit then comes through SIGCHLD, and on_child_exit reports the failed start.
    if (connect_deadline_ && now >= *connect_deadline_ && child_.pid > 0) {
      connect_deadline_.reset();
      ::kill(child_.pid, SIGKILL);
    }
    if (restart_at_ && now >= *restart_at_) {
      restart_at_.reset();
      // A failed launch leaves pid -1 and restart_at_ empty, which ends the loop.
      launch();
    }
  }
  finish();
}

} // namespace

// The checks here give a quick error; take_monitor_lock in the child settles two starts that pass
// them at once.
LONG start_service(const std::wstring& service_name) {
  scm::ServiceConfig config;
  if (LONG status = scm::read_service(service_name, config); status != ERROR_SUCCESS)
    return status;
  if (config.marked_for_delete)
    return ERROR_SERVICE_MARKED_FOR_DELETE;
  if (config.start == SERVICE_DISABLED)
    return ERROR_SERVICE_DISABLED;
  if (scm::monitor_process(config.name) != 0)
    return ERROR_SERVICE_ALREADY_RUNNING;
  if (LONG status = scm::make_run_directory(config.name); status != ERROR_SUCCESS)
    return status;
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0)
    return win32_error_from_errno(errno);
  const pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::close(ready[0]);
    ::close(ready[1]);
    return win32_error_from_errno(err);
  }
  if (pid == 0) {
    // The SCM process: detached from the caller's session and descriptors.
    ::setsid();
    int null_fd = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd)
      ::dup2(null_fd, fd);
    // The report end moves to the lowest free number of at least 3 and every other descriptor
    // above 2 is closed: with report 5, ranges 3–4 and 6 upward are closed.
    const int report = ::fcntl(ready[1], F_DUPFD_CLOEXEC, 3);
    const auto kept = static_cast<unsigned>(report);
    if (kept > 3)
      ::close_range(3, kept - 1, 0);
    ::close_range(kept + 1, ~0u, 0);
    int lock_fd = -1;
    // Another monitor holds the lock: the parent gets ERROR_SERVICE_ALREADY_RUNNING.
    if (!scm::take_monitor_lock(config.name, lock_fd)) {
      LONG busy = ERROR_SERVICE_ALREADY_RUNNING;
      while (::write(report, &busy, sizeof busy) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    Monitor(config.name, report).run();
    // The run ends inside one transaction on the service records, so that a
    // DeleteService either sees it running and leaves the record to us, or
    // sees it stopped and removes the record itself: once the run's lock is
    // free, a service marked for deletion is gone.
    bool removed = false;
    scm::change_service(config.name, [&](scm::ServiceConfig& after, scm::RecordChange& what) {
      ::close(lock_fd);
      lock_fd = -1;
      removed = after.marked_for_delete;
      what = removed ? scm::RecordChange::remove : scm::RecordChange::keep;
      return ERROR_SUCCESS;
    });
    // Covers change_service not having run the callback.
    if (lock_fd >= 0)
      ::close(lock_fd);
    if (removed)
      scm::remove_run_directory(config.name);
    ::_exit(0);
  }
  ::close(ready[1]);
  // Kept when the monitor ends without writing: read then returns 0 once every write end is
  // closed.
  LONG result = ERROR_SERVICE_REQUEST_TIMEOUT;
  ssize_t n;
  while ((n = ::read(ready[0], &result, sizeof result)) < 0 && errno == EINTR) {
  }
  ::close(ready[0]);
  if (n != static_cast<ssize_t>(sizeof result))
    result = ERROR_SERVICE_REQUEST_TIMEOUT;
  return result;
}

} // namespace trivond::win::sc
