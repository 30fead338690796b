#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

/// A program that a test starts. Its standard output and error are read
/// through pipes; the destructor always stops it (SIGTERM, then SIGKILL).
class ChildProcess {
public:
  /// Starts `argv[0]` with the given arguments and extra environment
  /// entries ("NAME=value"), the test's own environment besides.
  ChildProcess(std::vector<std::string> argv,
               std::vector<std::string> env = {});
  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const {
    return pid_;
  }

  /// Waits for a whole line of standard output, at most `limit`.
  std::optional<std::string> read_line(std::chrono::milliseconds limit);

  /// Reads standard output until a line containing `text` arrives; returns
  /// everything read so far, or nothing on time-out.
  std::optional<std::string> wait_for_output(const std::string& text,
                                             std::chrono::milliseconds limit);

  /// Everything read from standard output (and error, when merged) so far.
  const std::string& output() const {
    return out_;
  }

  /// Sends `sig` to the process.
  void signal(int sig);

  /// Waits for the process to end, at most `limit`; the exit status as
  /// waitpid gives it, or nothing on time-out.
  std::optional<int> wait(std::chrono::milliseconds limit);

  /// Closes the process's standard input.
  void close_stdin();

private:
  bool pump(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int in_fd_ = -1;
  std::string out_;
  size_t consumed_ = 0;
  std::optional<int> status_;
};
