/*
 * Runs a program in a forked child whose stdout and stderr share one pipe, and keeps a reader
 * thread that splits that output into timestamped lines under mutex_, waking arrived_ waiters.
 * wait_for_line, lines and wait read that shared list. exited reaps the child without blocking and
 * caches its status, which wait and stop poll. The destructor stops the child, closes its input,
 * then joins the reader, which ends when the pipe reaches end of file.
 */
#include "bench/support/spawned_process.hpp"

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/environment.hpp"

SpawnedProcess::SpawnedProcess(Options options) {
  auto env = environment_with(options.env);
  // The pointer arrays are built before fork, since the child may only make async-signal-safe
  // calls and so cannot allocate.
  auto argv_ptrs = exec_pointers(options.argv);
  auto env_ptrs = exec_pointers(env);
  int pipe_out[2];
  // O_CLOEXEC keeps these ends out of any program this process executes; dup2 clears the flag on
  // the copies at 0, 1 and 2.
  if (pipe2(pipe_out, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  int pipe_in[2] = {-1, -1};
  if (options.input_pipe && pipe2(pipe_in, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  // Taken before fork so the child can tell that the parent died before PR_SET_PDEATHSIG took
  // effect: getppid then differs and the child exits.
  const pid_t parent = getpid();
  started_ = clock::now();
  pid_ = fork();
  if (pid_ < 0)
    throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
      _exit(127);
    // Without an input pipe, stdin is /dev/null, so a program that reads input sees end of file at
    // once.
    int input = pipe_in[0] >= 0 ? pipe_in[0] : open("/dev/null", O_RDONLY);
    dup2(input, STDIN_FILENO);
    dup2(pipe_out[1], STDOUT_FILENO);
    dup2(pipe_out[1], STDERR_FILENO);
    // Nothing else of the benchmark (its sockets above all) goes along.
    close_range(3, ~0U, 0);
    execve(argv_ptrs[0], argv_ptrs.data(), env_ptrs.data());
    // Reached only when execve fails; 127 is the status shells give a command that cannot run.
    _exit(127);
  }
  // The parent drops its write end so that read_output sees end of file once the child's copies
  // are closed.
  close(pipe_out[1]);
  if (pipe_in[0] >= 0) {
    close(pipe_in[0]);
    input_fd_ = pipe_in[1];
  }
  // The thread captures `this`, so the object must outlive it; the destructor joins it after stop.
  reader_ = std::thread([this, fd = pipe_out[0]] { read_output(fd); });
}

SpawnedProcess::~SpawnedProcess() {
  stop();
  if (input_fd_ >= 0)
    close(input_fd_);
  if (reader_.joinable())
    reader_.join();
}

void SpawnedProcess::read_output(int fd) {
  std::string partial;
  char buf[4096];
  for (;;) {
    auto n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    auto now = clock::now();
    partial.append(buf, static_cast<size_t>(n));
    std::lock_guard<std::mutex> lock{mutex_};
    // Each complete line gets the arrival time of the read that finished it, and a trailing piece
    // waits in partial. Example: reads "a\nb" then "c\n" give "a" at the first time and "bc" at
    // the second.
    size_t begin = 0;
    for (auto end = partial.find('\n'); end != std::string::npos;
         end = partial.find('\n', begin)) {
      lines_.emplace_back(now, partial.substr(begin, end - begin));
      begin = end + 1;
    }
    partial.erase(0, begin);
    arrived_.notify_all();
  }
  close(fd);
  std::lock_guard<std::mutex> lock{mutex_};
  // A last line without a newline is still kept, stamped at end of output.
  if (!partial.empty())
    lines_.emplace_back(clock::now(), partial);
  output_ended_ = true;
  arrived_.notify_all();
}

std::optional<SpawnedProcess::clock::time_point>
SpawnedProcess::wait_for_line(const std::string& text,
                              std::chrono::milliseconds limit,
                              size_t occurrence) {
  std::unique_lock<std::mutex> lock{mutex_};
  size_t seen = 0;
  size_t matches = 0;
  std::optional<clock::time_point> found;
  // seen and matches persist across wakeups, so each line is checked once. The result is empty on
  // timeout or when output ends with too few matches.
  arrived_.wait_for(lock, limit, [&] {
    for (; seen < lines_.size(); ++seen)
      if (lines_[seen].second.find(text) != std::string::npos
          && ++matches == occurrence) {
        found = lines_[seen].first;
        return true;
      }
    return output_ended_;
  });
  return found;
}

std::vector<std::string> SpawnedProcess::lines() const {
  std::lock_guard<std::mutex> lock{mutex_};
  std::vector<std::string> result;
  for (const auto& line : lines_)
    result.push_back(line.second);
  return result;
}

bool SpawnedProcess::send_input(const std::string& text) {
  size_t done = 0;
  // Retries on EINTR and short writes until all the text is out; false when there is no input pipe
  // or a write fails.
  while (input_fd_ >= 0 && done < text.size()) {
    auto n = write(input_fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return input_fd_ >= 0;
}

bool SpawnedProcess::exited() {
  if (status_)
    return true;
  int st = 0;
  // WNOHANG returns at once; the status is cached because a reaped pid cannot be waited for again.
  if (waitpid(pid_, &st, WNOHANG) == pid_)
    status_ = st;
  return status_.has_value();
}

std::optional<int> SpawnedProcess::wait(std::chrono::milliseconds limit) {
  auto deadline = clock::now() + limit;
  while (!exited()) {
    if (clock::now() >= deadline)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::unique_lock<std::mutex> lock{mutex_};
  // Also waits, up to the same deadline, for the reader to reach end of output, so lines() then
  // holds what the child wrote.
  arrived_.wait_until(lock, deadline, [&] { return output_ended_; });
  return status_;
}

std::optional<int> SpawnedProcess::stop(std::chrono::milliseconds grace) {
  if (exited())
    return wait(std::chrono::seconds(5));
  // SIGTERM first, with `grace` to exit; then SIGKILL and up to 5 s more.
  kill(pid_, SIGTERM);
  if (auto status = wait(grace))
    return status;
  kill(pid_, SIGKILL);
  return wait(std::chrono::seconds(5));
}
