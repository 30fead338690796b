#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

/// A program that a benchmark starts. Its standard output and error go to a
/// pipe that a thread of its own reads line by line, so that the program
/// never stalls on a full pipe. The program ends when the
/// benchmark does; the destructor stops it (SIGTERM, SIGKILL after 15 s).
class SpawnedProcess {
public:
  using clock = std::chrono::steady_clock;

  struct Options {
    /// Program path first, then its arguments.
    std::vector<std::string> argv;
    /// "NAME=value" entries that add to or replace the inherited ones.
    std::vector<std::string> env;
    /// Gives the program a standard input that `send_input` writes to;
    /// otherwise it reads /dev/null.
    bool input_pipe = false;
  };

  explicit SpawnedProcess(Options options);
  ~SpawnedProcess();

  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  pid_t pid() const {
    return pid_;
  }

  /// When the program was started (just before the fork).
  clock::time_point started() const {
    return started_;
  }

  /// Waits at most `limit` for the `occurrence`th output line that contains
  /// `text`; the time at which that line was read.
  std::optional<clock::time_point> wait_for_line(const std::string& text,
                                                 std::chrono::milliseconds limit,
                                                 size_t occurrence = 1);

  /// The output lines read so far, in order.
  std::vector<std::string> lines() const;

  /// Writes `text` to the program's standard input.
  bool send_input(const std::string& text);

  /// Whether the program has ended (reaping it if so).
  bool exited();

  /// Waits at most `limit` for the program to end and for its output to be
  /// read to the end; its status as waitpid gives it.
  std::optional<int> wait(std::chrono::milliseconds limit);

  /// SIGTERM, then SIGKILL after `grace`; the status.
  std::optional<int> stop(std::chrono::milliseconds grace = std::chrono::seconds(15));

private:
  void read_output(int fd);

  pid_t pid_ = -1;
  int input_fd_ = -1;
  clock::time_point started_;
  std::optional<int> status_;

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<clock::time_point, std::string>> lines_;
  bool output_ended_ = false;
  std::thread reader_;
};
