/*
 * Starts a service program as a child process connected to a control channel. launch_service
 * splits the image path into argv and prepares the run directory. It then opens an output log,
 * /dev/null input, a seqpacket socket pair and a close-on-exec report pipe, and queues the start
 * message before forking. The child remaps descriptors 0 to 3 and execs, writing errno to the pipe
 * only if exec fails. The parent therefore sees end of file or an error code. On success the
 * caller takes over the pid and the parent's channel end.
 */
#include "win/sc/service_launch.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "win/base/command_line.hpp"
#include "win/base/error_codes.hpp"
#include "win/base/platform_root.hpp"
#include "win/base/wide_text.hpp"
#include "win/scm/control_protocol.hpp"
#include "win/scm/service_run_state.hpp"

extern char** environ;

namespace trivond::win::sc {

namespace {

/// The service's environment: ours, with the channel and the root set.
std::vector<std::string> service_environment(int channel_fd) {
  // Existing entries for these two variables are dropped, so each appears once with the values set
  // here.
  const std::string channel_prefix = std::string(scm::channel_variable) + "=";
  const std::string root_prefix = std::string(platform_root_variable) + "=";
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    // rfind with position 0 tests only for the prefix at the start.
    if (entry.rfind(channel_prefix, 0) != 0 && entry.rfind(root_prefix, 0) != 0)
      env.push_back(entry);
  }
  env.push_back(channel_prefix + std::to_string(channel_fd));
  env.push_back(root_prefix + platform_root().string());
  return env;
}

// The pointers point into strings, which must stay alive and unchanged while they are in use; the
// null entry ends the list for execve.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings)
    out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

LONG exec_error(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    default:
      return win32_error_from_errno(err);
  }
}

// The channel end the service inherits; fixed so the environment can name it
// before the fork.
constexpr int service_channel_fd = 3;

} // namespace

LONG launch_service(const std::wstring& service_name, const std::wstring& image_path,
                    LaunchedService& launched) {
  std::vector<std::string> args;
  for (const auto& a : split_command_line(image_path))
    args.push_back(to_utf8(a));
  // Fails on an empty command line or an empty program name.
  if (args.empty() || args[0].empty())
    return ERROR_FILE_NOT_FOUND;
  if (LONG status = scm::make_run_directory(service_name); status != ERROR_SUCCESS)
    return status;
  std::vector<std::string> env = service_environment(service_channel_fd);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);

  // Output from every launch is appended to one log, created with mode 0600.
  int output = ::open((scm::run_directory(service_name) / "output.log").c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  int null_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int pair[2] = {-1, -1};
  int report[2] = {-1, -1};
  auto close_all = [&] {
    for (int fd : {output, null_input, pair[0], pair[1], report[0], report[1]})
      if (fd >= 0)
        ::close(fd);
  };
  // On any setup failure, everything opened so far is closed and errno is converted to a Win32
  // error.
  if (output < 0 || null_input < 0 ||
      ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0 ||
      ::pipe2(report, O_CLOEXEC) != 0) {
    int err = errno;
    close_all();
    return win32_error_from_errno(err);
  }
  scm::ChannelMessage start{};
  start.kind = scm::ChannelKind::start;
  // Copies at most 256 wide characters of the name into the message.
  service_name.copy(start.name, 256);
  // The message waits in the socket until the service reads its end on descriptor 3.
  if (!scm::send_channel(pair[0], start)) {
    close_all();
    return ERROR_GEN_FAILURE;
  }

  // Taken before the fork, so the child can tell whether its parent has already changed.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    close_all();
    return win32_error_from_errno(err);
  }
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
      ::_exit(127);
    // Descriptors 0 to 3 get their final content; every other one is
    // close-on-exec.
    int channel = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    int failure = ::fcntl(report[1], F_DUPFD_CLOEXEC, 10);
    ::dup2(null_input, 0);
    ::dup2(output, 1);
    ::dup2(output, 2);
    ::dup2(channel, service_channel_fd);
    // exec is tried only if chdir succeeded; otherwise chdir's errno is the one reported.
    if (::chdir("/") == 0)
      ::execve(argv[0], argv.data(), envp.data());
    int err = errno;
    // The write is retried after EINTR so the error code reaches the parent.
    while (::write(failure, &err, sizeof err) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  ::close(report[1]);
  report[1] = -1;
  int err = 0;
  ssize_t n;
  while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  // Only a full error code counts as a failed exec. End of file or any other read result is
  // treated as a started service.
  if (n == static_cast<ssize_t>(sizeof err)) {
    // The failed child is reaped before returning its exec error.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close_all();
    return exec_error(err);
  }
  launched.pid = pid;
  launched.channel = pair[0];
  // Cleared so close_all leaves open the channel end handed to the caller.
  pair[0] = -1;
  close_all();
  return ERROR_SUCCESS;
}

} // namespace trivond::win::sc
