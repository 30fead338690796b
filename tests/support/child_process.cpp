#include "tests/support/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/environment.hpp"

ChildProcess::ChildProcess(std::vector<std::string> argv,
                           std::vector<std::string> env) {
  int out[2];
  int in[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  // Made before the fork: the child of a process with threads must not
  // allocate.
  auto envs = environment_with(env);
  auto args = exec_pointers(argv);
  auto vars = exec_pointers(envs);
  pid_ = fork();
  if (pid_ < 0)
    throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    // Ends with the test even when the test is killed.
    setpgid(0, 0);
    execve(args[0], args.data(), vars.data());
    _exit(127);
  }
  close(out[1]);
  close(in[0]);
  out_fd_ = out[0];
  in_fd_ = in[1];
}

ChildProcess::~ChildProcess() {
  if (!status_) {
    signal(SIGTERM);
    if (!wait(std::chrono::seconds(15))) {
      signal(SIGKILL);
      wait(std::chrono::seconds(5));
    }
  }
  if (out_fd_ >= 0)
    close(out_fd_);
  if (in_fd_ >= 0)
    close(in_fd_);
}

bool ChildProcess::pump(std::chrono::milliseconds limit) {
  pollfd pfd{out_fd_, POLLIN, 0};
  int rc = poll(&pfd, 1, static_cast<int>(limit.count()));
  if (rc <= 0)
    return false;
  char buf[4096];
  auto n = read(out_fd_, buf, sizeof(buf));
  if (n <= 0) {
    // The writing end is closed: nothing more will come.
    std::this_thread::sleep_for(limit);
    return false;
  }
  out_.append(buf, static_cast<size_t>(n));
  return true;
}

std::optional<std::string>
ChildProcess::read_line(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto pos = out_.find('\n', consumed_);
    if (pos != std::string::npos) {
      auto line = out_.substr(consumed_, pos - consumed_);
      consumed_ = pos + 1;
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !pump(left))
      if (std::chrono::steady_clock::now() >= deadline)
        return std::nullopt;
  }
}

std::optional<std::string>
ChildProcess::wait_for_output(const std::string& text,
                              std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (out_.find(text) != std::string::npos)
      return out_;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return std::nullopt;
    pump(left);
  }
}

void ChildProcess::signal(int sig) {
  if (pid_ > 0 && !status_)
    kill(pid_, sig);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  if (status_)
    return status_;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int st = 0;
    auto rc = waitpid(pid_, &st, WNOHANG);
    if (rc == pid_) {
      status_ = st;
      // Collect what the process wrote before it ended.
      while (pump(std::chrono::milliseconds(0))) {
      }
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return std::nullopt;
    pump(std::chrono::milliseconds(20));
  }
}

void ChildProcess::close_stdin() {
  if (in_fd_ >= 0) {
    close(in_fd_);
    in_fd_ = -1;
  }
}
