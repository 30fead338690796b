#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

/// A program that a test or a benchmark starts. A thread of its own reads
/// what the program writes as it comes, line by line with the time each line
/// arrived, so that the program never stalls on a full pipe. The program
/// gets SIGTERM when the process that started it dies; the destructor always
/// stops it (SIGTERM, then SIGKILL after 15 s). One thread uses the object.
class ChildProcess {
public:
  using clock = std::chrono::steady_clock;

  struct Options {
    /// Program first, then its arguments; a program named without a '/' is
    /// looked up in PATH.
    std::vector<std::string> argv;
    /// "NAME=value" entries that add to or replace the inherited ones.
    std::vector<std::string> env = {};
    /// Gives the program a standard input that `send_input` writes to until
    /// `close_stdin`; otherwise it reads /dev/null.
    bool input_pipe = true;
    /// Keeps standard error apart (`error_output`) instead of merging it
    /// into the output.
    bool separate_error = false;
    /// Leaves the program running when the process that started it dies: a
    /// watchdog that cleans up after it.
    bool outlives_parent = false;
  };

  /// Starts `argv[0]` with the given arguments and extra environment
  /// entries, the test's own environment besides.
  ChildProcess(std::vector<std::string> argv, std::vector<std::string> env = {});
  explicit ChildProcess(Options options);
  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const {
    return pid_;
  }

  /// When the program was started (just before the fork).
  clock::time_point started() const {
    return started_;
  }

  /// Writes `text` to the program's standard input.
  bool send_input(const std::string& text);
  /// Closes the program's standard input.
  void close_stdin();

  /// Waits, at most `limit`, for the next whole output line that no call of
  /// `read_line` has returned yet.
  std::optional<std::string> read_line(std::chrono::milliseconds limit);
  /// Waits, at most `limit`, for the `occurrence`th output line that
  /// contains `text`; the time at which that line was read.
  std::optional<clock::time_point> wait_for_line(const std::string& text,
                                                 std::chrono::milliseconds limit,
                                                 size_t occurrence = 1);
  /// Waits, at most `limit`, until the output contains `text`.
  bool wait_for_output(const std::string& text, std::chrono::milliseconds limit);

  /// Everything read so far: standard output, and standard error unless it
  /// is kept apart.
  std::string output() const;
  /// The same, line by line.
  std::vector<std::string> lines() const;
  /// Standard error, when it is kept apart.
  std::string error_output() const;

  /// Sends `sig` to the program while it runs.
  void signal(int sig);
  /// Whether the program has ended (reaping it if so).
  bool exited();
  /// Waits, at most `limit`, for the program to end and for its output to
  /// be read to the end; its status as waitpid gives it.
  std::optional<int> wait(std::chrono::milliseconds limit);
  /// SIGTERM, then SIGKILL after `grace`; the status.
  std::optional<int> stop(std::chrono::milliseconds grace = std::chrono::seconds(15));

private:
  struct Line {
    clock::time_point at;
    size_t begin;
    size_t end;
  };

  void read_output(int out_fd, int err_fd);
  void take(const char* data, size_t size, clock::time_point now);

  pid_t pid_ = -1;
  int input_fd_ = -1;
  // Written to when the object goes, so that the reader stops even while a
  // program that the child left behind still holds its output open.
  int wake_fds_[2] = {-1, -1};
  clock::time_point started_;
  std::optional<int> status_;
  size_t lines_read_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::string out_;
  std::vector<Line> lines_;
  std::string err_;
  bool output_ended_ = false;
  std::thread reader_;
};

/// A program run to its end: its exit code (the low 8 bits, or 128 plus the
/// signal that ended it; -1 when it did not end in time, 127 when it could
/// not be started) and what it wrote.
struct ProgramRun {
  int exit_code = -1;
  /// Standard output, and standard error unless it is kept apart.
  std::string output;
  /// Standard error, when it is kept apart.
  std::string error;
};

/// Runs the program with `input` on its standard input to its end, at most
/// `limit`; a program still running then is stopped.
ProgramRun run_to_end(ChildProcess::Options options, const std::string& input = {},
                      std::chrono::milliseconds limit = std::chrono::seconds(30));
