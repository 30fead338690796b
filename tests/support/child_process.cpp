/*
 * Starts a program with fork and execve, its standard streams on pipes, and keeps what it writes
 * for the test. The constructor builds every string and pointer before the fork, sets up the
 * child's streams and process group, then hands the read ends to a reader thread. That thread,
 * read_output, appends to out_ and err_ under mutex_, splits out_ into lines_, and wakes the
 * waiting calls through arrived_. The waits, exited and stop reap the child through waitpid; the
 * destructor stops it, wakes the reader and joins it before closing the wake pipe.
 */
#include "tests/support/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/environment.hpp"

namespace {

// The program's file: a name without a '/' is looked up in PATH, as a shell
// does. Done before the fork: the child of a process with threads must not
// allocate.
std::string find_program(const std::string& name) {
  // A name with a '/' in it is taken as a path and never looked up.
  if (name.find('/') != std::string::npos)
    return name;
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // The loop bound `<=` also visits the empty entry after a trailing ':'; empty entries stand for
  // the current directory, so "/a::/b" tries "/a", "." and "/b".
  for (size_t begin = 0; begin <= dirs.size();) {
    auto end = dirs.find(':', begin);
    if (end == std::string::npos)
      end = dirs.size();
    const std::string dir = end > begin ? dirs.substr(begin, end - begin) : ".";
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
    begin = end + 1;
  }
  // When nothing is found the name is passed on as it is; execve then fails and the child exits
  // with 127.
  return name;
}

void close_all(std::initializer_list<int> fds) {
  for (int fd : fds)
    if (fd >= 0)
      close(fd);
}

} // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> env)
  : ChildProcess(Options{std::move(argv), std::move(env)}) {
}

ChildProcess::ChildProcess(Options options) {
  if (options.argv.empty())
    throw std::invalid_argument("no program to start");
  const std::string program = find_program(options.argv[0]);
  auto envs = environment_with(options.env);
  auto args = exec_pointers(options.argv);
  auto vars = exec_pointers(envs);
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int in[2] = {-1, -1};
  // O_CLOEXEC keeps these ends out of any other program started meanwhile; in the child, dup2
  // gives descriptors 0 to 2 copies without that flag, so they survive the exec.
  bool made = pipe2(out, O_CLOEXEC) == 0 && pipe2(wake_fds_, O_CLOEXEC) == 0;
  if (made && options.separate_error)
    made = pipe2(err, O_CLOEXEC) == 0;
  if (made && options.input_pipe)
    made = pipe2(in, O_CLOEXEC) == 0;
  else if (made)
    made = (in[0] = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;
  // When error is not kept apart it shares the output pipe, so both streams land in out_ in the
  // order written.
  const int error_target = options.separate_error ? err[1] : out[1];
  const bool ends_with_parent = !options.outlives_parent;
  // Taken before the fork so the child can tell whether this parent has already died.
  const pid_t parent = getpid();
  started_ = clock::now();
  if (made)
    pid_ = fork();
  // close_all skips the -1 entries, so it works whichever pipes were made.
  if (!made || pid_ < 0) {
    close_all({out[0], out[1], err[0], err[1], in[0], in[1], wake_fds_[0], wake_fds_[1]});
    throw std::runtime_error(made ? "fork failed" : "pipe failed");
  }
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on.
    if (ends_with_parent) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // The parent may die between fork and prctl; the child is then reparented, no signal ever
      // comes, and this check ends it instead.
      if (getppid() != parent)
        _exit(127);
    }
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(error_target, STDERR_FILENO);
    // Signals for the test's process group (Ctrl-C at a terminal) reach
    // only the test, which then ends the program itself.
    setpgid(0, 0);
    // Nothing else of the test (its sockets above all) goes along.
    close_range(3, ~0U, 0);
    execve(program.c_str(), args.data(), vars.data());
    _exit(127);
  }
  // The parent must close the child's write ends, or the reader would never see end of file when
  // the child exits.
  close_all({out[1], err[1], in[0]});
  input_fd_ = in[1];
  // When error is merged err[0] is -1, which poll ignores.
  reader_ = std::thread([this, out_fd = out[0], err_fd = err[0]] { read_output(out_fd, err_fd); });
}

ChildProcess::~ChildProcess() {
  // stop reaps the child first; the wake byte then ends the reader even if a program the child
  // left behind still holds the pipe, and the join must come before the wake pipe is closed
  // because the reader polls it.
  stop();
  close_stdin();
  const char wake = 0;
  if (write(wake_fds_[1], &wake, 1) < 0) {
    // The reader has ended already.
  }
  reader_.join();
  close_all({wake_fds_[0], wake_fds_[1]});
}

void ChildProcess::read_output(int out_fd, int err_fd) {
  pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
  char buf[4096];
  // Runs until both streams reach end of file or fail; a stream that was never opened starts at
  // -1.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    // A wake byte ends reading at once, with any unread data left in the pipe.
    if (fds[2].revents != 0)
      break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      auto n = read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR)
        continue;
      // Zero is end of file; the stream is closed and dropped from the poll set.
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        continue;
      }
      std::lock_guard<std::mutex> lock{mutex_};
      if (i == 0)
        take(buf, static_cast<size_t>(n), clock::now());
      else
        err_.append(buf, static_cast<size_t>(n));
      arrived_.notify_all();
    }
  }
  close_all({fds[0].fd, fds[1].fd});
  std::lock_guard<std::mutex> lock{mutex_};
  // A last line without a line end counts as a line too.
  const size_t begin = lines_.empty() ? 0 : lines_.back().end + 1;
  if (begin < out_.size())
    lines_.push_back({clock::now(), begin, out_.size()});
  output_ended_ = true;
  arrived_.notify_all();
}

void ChildProcess::take(const char* data, size_t size, clock::time_point now) {
  // Only the new bytes are searched for the first '\n'; for example out_ "ab" plus "c\nd" gives
  // "abc\nd" and one line [0,3), while "d" waits for more data or for the end.
  size_t begin = lines_.empty() ? 0 : lines_.back().end + 1;
  size_t from = out_.size();
  out_.append(data, size);
  for (auto end = out_.find('\n', from); end != std::string::npos;
       end = out_.find('\n', begin)) {
    lines_.push_back({now, begin, end});
    begin = end + 1;
  }
}

bool ChildProcess::send_input(const std::string& text) {
  size_t done = 0;
  // write may take only part of the text, so the loop continues from `done`; an interrupted write
  // is retried.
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

void ChildProcess::close_stdin() {
  if (input_fd_ >= 0) {
    close(input_fd_);
    input_fd_ = -1;
  }
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock{mutex_};
  // Wakes on a new unread line or on end of output; returns nullopt on timeout or once every line
  // has been returned and output has ended.
  arrived_.wait_for(lock, limit, [&] { return lines_read_ < lines_.size() || output_ended_; });
  if (lines_read_ >= lines_.size())
    return std::nullopt;
  const Line& line = lines_[lines_read_++];
  return out_.substr(line.begin, line.end - line.begin);
}

std::optional<ChildProcess::clock::time_point>
ChildProcess::wait_for_line(const std::string& text, std::chrono::milliseconds limit,
                            size_t occurrence) {
  std::unique_lock<std::mutex> lock{mutex_};
  // seen and matches live outside the predicate, so each wakeup checks only the lines added since;
  // occurrence 2 means the second matching line, counted from the first line read and not from
  // read_line's position.
  size_t seen = 0;
  size_t matches = 0;
  std::optional<clock::time_point> found;
  arrived_.wait_for(lock, limit, [&] {
    for (; seen < lines_.size(); ++seen) {
      const Line& line = lines_[seen];
      if (out_.substr(line.begin, line.end - line.begin).find(text) != std::string::npos
          && ++matches == occurrence) {
        found = line.at;
        return true;
      }
    }
    return output_ended_;
  });
  return found;
}

bool ChildProcess::wait_for_output(const std::string& text, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock{mutex_};
  return arrived_.wait_for(lock, limit, [&] {
    return out_.find(text) != std::string::npos || output_ended_;
  }) && out_.find(text) != std::string::npos;
}

std::string ChildProcess::output() const {
  std::lock_guard<std::mutex> lock{mutex_};
  return out_;
}

std::vector<std::string> ChildProcess::lines() const {
  std::lock_guard<std::mutex> lock{mutex_};
  std::vector<std::string> result;
  for (const Line& line : lines_)
    result.push_back(out_.substr(line.begin, line.end - line.begin));
  return result;
}

std::string ChildProcess::error_output() const {
  std::lock_guard<std::mutex> lock{mutex_};
  return err_;
}

void ChildProcess::signal(int sig) {
  if (pid_ > 0 && !status_)
    kill(pid_, sig);
}

bool ChildProcess::exited() {
  if (status_)
    return true;
  int st = 0;
  // WNOHANG keeps this from blocking; the status is cached because a reaped child cannot be waited
  // on twice.
  if (waitpid(pid_, &st, WNOHANG) == pid_)
    status_ = st;
  return status_.has_value();
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  const auto deadline = clock::now() + limit;
  // Polls every 5 ms, then waits, within the same deadline, for the reader to reach the end; the
  // status is returned even when that second wait times out.
  while (!exited()) {
    if (clock::now() >= deadline)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::unique_lock<std::mutex> lock{mutex_};
  arrived_.wait_until(lock, deadline, [&] { return output_ended_; });
  return status_;
}

std::optional<int> ChildProcess::stop(std::chrono::milliseconds grace) {
  if (exited())
    return wait(std::chrono::seconds(5));
  kill(pid_, SIGTERM);
  if (auto status = wait(grace))
    return status;
  kill(pid_, SIGKILL);
  return wait(std::chrono::seconds(5));
}

ProgramRun run_to_end(ChildProcess::Options options, const std::string& input,
                      std::chrono::milliseconds limit) {
  // Forced on so the input can be written and closed; when wait times out, exit_code stays -1 and
  // the destructor stops the program.
  options.input_pipe = true;
  ChildProcess child{std::move(options)};
  child.send_input(input);
  child.close_stdin();
  ProgramRun run;
  if (auto status = child.wait(limit))
    run.exit_code = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
  run.output = child.output();
  run.error = child.error_output();
  return run;
}
