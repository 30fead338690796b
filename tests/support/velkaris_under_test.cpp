/*
 * Runs the program under test inside a private platform root, either installed and started as a
 * service through the sc tool or as a plain background process, and reads its state, output and
 * event log from files under that root. Each process it starts that could outlive a crash of the
 * harness is reported to a watchdog shell, which kills those processes when its input closes
 * without a disarm line. The destructor ends them itself and then disarms the watchdog.
 */
#include "tests/support/velkaris_under_test.hpp"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "win/base/wide_text.hpp"
#include "win/eventlog/event_record.hpp"

using namespace std::chrono_literals;

namespace {

// Ends what it was told of when its input closes without "disarm": the
// harness's process died without cleaning up.
constexpr const char* watchdog_script =
  "targets=''\n"
  "while read -r sig pid; do\n"
  "  if [ \"$sig\" = disarm ]; then exit 0; fi\n"
  "  targets=\"$targets $sig:$pid\"\n"
  "done\n"
  "for t in $targets; do kill -s \"${t%%:*}\" \"${t#*:}\" 2>/dev/null; done\n";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in{path, std::ios::binary};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// The number after "NAME : " on the query's line of that name.
unsigned query_field(const std::string& text, const std::string& name) {
  // Returns 0 when the name, or a colon after it, is missing; strtoul with base 0 skips spaces and
  // also reads hexadecimal, so "STATE : 4 RUNNING" gives 4.
  auto at = text.find(name);
  if (at == std::string::npos)
    return 0;
  at = text.find(':', at);
  return at == std::string::npos ? 0 : static_cast<unsigned>(std::strtoul(text.c_str() + at + 1, nullptr, 0));
}

/// The SCM's files of the started service: its output, its lock.
std::filesystem::path run_directory(const std::filesystem::path& root) {
  return root / "scm" / "korvanevelkaris";
}

// True while `pid` runs; a process that has ended but is not yet reaped
// (a zombie) no longer runs.
bool is_running(pid_t pid) {
  std::ifstream stat{"/proc/" + std::to_string(pid) + "/stat"};
  std::string line;
  if (!std::getline(stat, line))
    return false;
  // The process name in parentheses may hold spaces or ')', so the state letter is taken two
  // characters past the last ')': "12 (a) b) S" gives 'S'. A missing file means the process is
  // gone.
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size()
         && line[close + 2] != 'Z';
}

template <class Done>
bool poll_until(Done done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Checks before the first sleep, so a condition that is already met returns true at once;
  // otherwise it checks again every 20 ms until the deadline.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

} // namespace

VelkarisUnderTest::VelkarisUnderTest(std::vector<std::string> env, std::string velkaris)
  : env_(std::move(env)), program_(velkaris.empty() ? program() : std::move(velkaris)) {
  // Every run of the program and of the sc tool gets this root, so their files stay in the test's
  // own directory.
  env_.push_back("TRIVOND_PLATFORM_ROOT=" + root_.path().string());
  ChildProcess::Options watchdog{{"/bin/sh", "-c", watchdog_script}};
  watchdog.outlives_parent = true;
  watchdog_ = std::make_unique<ChildProcess>(std::move(watchdog));
}

VelkarisUnderTest::~VelkarisUnderTest() {
  // The background process and the SCM processes are ended first; disarming only afterwards lets
  // the watchdog still kill them if the harness dies during this teardown.
  if (background_) {
    background_->signal(SIGKILL);
    background_.reset();
  }
  end_scm_process();
  // A watchdog that is gone already has nothing left to disarm.
  watchdog_->send_input("disarm\n");
  watchdog_->close_stdin();
  watchdog_->wait(30s);
  watchdog_.reset();
}

std::string VelkarisUnderTest::program() {
  return VELKARIS_PATH;
}

ProgramRun VelkarisUnderTest::velkaris(const std::vector<std::string>& args,
                                       const std::string& other_program) const {
  std::vector<std::string> argv{other_program.empty() ? program_ : other_program};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_to_end({std::move(argv), env_});
}

ProgramRun VelkarisUnderTest::sc(const std::vector<std::string>& args,
                                 const std::vector<std::string>& extra_env) {
  std::vector<std::string> argv{VELKARIS_SC_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = env_;
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  ProgramRun run = run_to_end({std::move(argv), std::move(env)});
  // A started service runs under an SCM process found through its lock; that process is watched
  // for SIGTERM and remembered, so end_scm_process ends it even if the lock later shows another.
  if (!args.empty() && args[0] == "start")
    if (pid_t scm = scm_process(); scm > 0) {
      watch("TERM", scm);
      scm_pids_.push_back(scm);
    }
  return run;
}

void VelkarisUnderTest::start(Mode mode) {
  mode_ = mode;
  if (mode == Mode::service) {
    ProgramRun installed = velkaris({"-Service"});
    if (installed.exit_code != 0)
      throw std::runtime_error("velkaris -Service failed: " + installed.output);
    ProgramRun started = sc({"start", service_name});
    if (started.exit_code != 0)
      throw std::runtime_error("velkaris-sc start failed: " + started.output);
    return;
  }
  ProgramRun registered = velkaris({"-RegServer"});
  if (registered.exit_code != 0)
    throw std::runtime_error("velkaris -RegServer failed: " + registered.output);
  // In background mode the program runs directly as a child with no stdin pipe and is watched for
  // SIGKILL.
  ChildProcess::Options options{{program_}, env_};
  options.input_pipe = false;
  background_ = std::make_unique<ChildProcess>(std::move(options));
  watch("KILL", background_->pid());
}

ProgramRun VelkarisUnderTest::stop() {
  return sc({"stop", service_name});
}

ServiceQuery VelkarisUnderTest::query() {
  ServiceQuery q;
  ProgramRun run = sc({"query", service_name});
  q.text = run.output;
  // When the query fails, only the text is filled in and the fields keep their defaults.
  if (run.exit_code != 0)
    return q;
  q.state = query_field(run.output, "STATE ");
  q.controls_accepted = query_field(run.output, "CONTROLS_ACCEPTED");
  q.exit_code = query_field(run.output, "WIN32_EXIT_CODE");
  q.pid = static_cast<pid_t>(query_field(run.output, "PID "));
  return q;
}

void VelkarisUnderTest::kill(int sig) {
  if (mode_ == Mode::background) {
    if (background_)
      background_->signal(sig);
    return;
  }
  const pid_t pid = query().pid;
  if (pid <= 0)
    return;
  ::kill(pid, sig);
  // Waits up to 10 s until the query reports a PID other than the one signalled; whether that
  // happens is not checked.
  poll_until([&] { return query().pid != pid; }, 10s);
}

std::optional<int> VelkarisUnderTest::wait_exit(std::chrono::milliseconds limit) {
  if (!background_)
    return std::nullopt;
  return background_->wait(limit);
}

std::string VelkarisUnderTest::output() const {
  if (mode_ == Mode::background)
    return background_ ? background_->output() : std::string{};
  // In service mode the SCM writes the service's output to output.log in its run directory.
  return read_file(run_directory(root_.path()) / "output.log");
}

bool VelkarisUnderTest::wait_for_output(const std::string& text, std::chrono::milliseconds limit) const {
  return poll_until([&] { return output().find(text) != std::string::npos; }, limit);
}

std::vector<std::string> VelkarisUnderTest::events(const std::string& log, const std::string& source) const {
  std::vector<std::string> texts;
  std::istringstream lines{read_file(root_.path() / "eventlog" / (log + ".log"))};
  const std::wstring wanted = trivond::win::from_utf8(source);
  for (std::string line; std::getline(lines, line);) {
    trivond::win::eventlog::EventRecord event;
    // Lines that do not parse as event records, or that come from another source, are skipped.
    if (trivond::win::eventlog::parse_event_line(line, event) && event.source == wanted)
      texts.push_back(trivond::win::to_utf8(event.text));
  }
  return texts;
}

void VelkarisUnderTest::watch(const char* signal_name, pid_t pid) {
  // The line reads "SIG PID"; the script reads it into sig and pid and later passes them to kill
  // -s.
  if (!watchdog_->send_input(std::string(signal_name) + " " + std::to_string(pid) + "\n"))
    throw std::runtime_error("the watchdog is gone");
}

pid_t VelkarisUnderTest::scm_process() const {
  const int fd = ::open((run_directory(root_.path()) / "monitor.lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  pid_t holder = 0;
  // F_GETLK reports the holder of a conflicting lock without taking it; F_UNLCK means nobody holds
  // it, so 0 is returned, as it is when the file is missing.
  if (::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK)
    holder = lock.l_pid;
  ::close(fd);
  return holder;
}

void VelkarisUnderTest::end_scm_process() {
  // The SCM's process kills the service's process and waits for it before
  // it ends. Every SCM process this object started is ended, also one whose
  // lock file was removed and made anew under it, which the lock no longer
  // shows.
  std::vector<pid_t> scms = scm_pids_;
  // current may already be in scm_pids_, in which case it is sent SIGTERM twice.
  if (const pid_t current = scm_process(); current > 0)
    scms.push_back(current);
  for (pid_t scm : scms)
    ::kill(scm, SIGTERM);
  auto gone = [&] {
    return std::none_of(scms.begin(), scms.end(), is_running);
  };
  if (!poll_until(gone, 20s))
    for (pid_t scm : scms)
      ::kill(scm, SIGKILL);
}
