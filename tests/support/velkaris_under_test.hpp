#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <memory>

#include <sys/types.h>

#include "tests/support/child_process.hpp"
#include "tests/support/temp_dir.hpp"

/// The service's status as `velkaris-sc query` shows it; state 0 when the
/// query failed (e.g. the service is not installed).
struct ServiceQuery {
  unsigned state = 0;
  unsigned controls_accepted = 0;
  unsigned exit_code = 0;
  pid_t pid = 0;
  std::string text;
};

/// The real velkaris in a platform root of its own: a temporary
/// TRIVOND_PLATFORM_ROOT that every program run through this object gets,
/// together with the extra environment entries given ("NAME=value", e.g. the
/// simulated key's QV_KEY_STATE). The test process's own environment is left
/// as it is.
///
/// Whatever it started is ended by the destructor (the service's SCM process
/// ends the service; a background process is killed), and also when the test
/// process dies without running it: a watchdog process then ends them. The
/// root is removed with the object.
class VelkarisUnderTest {
public:
  enum class Mode {
    /// Installed with `velkaris -Service` and started with `velkaris-sc
    /// start`; `stop()` ends it in order through `velkaris-sc stop`.
    service,
    /// Registered with `velkaris -RegServer` and started plainly: it serves
    /// in the background until it is killed.
    background,
  };

  static constexpr const char* service_name = "KorvaneVelkaris";

  /// `velkaris`: the program to run in place of the build's, e.g. one of
  /// another build, for a benchmark's before figures.
  explicit VelkarisUnderTest(std::vector<std::string> env = {}, std::string velkaris = {});
  ~VelkarisUnderTest();

  VelkarisUnderTest(const VelkarisUnderTest&) = delete;
  VelkarisUnderTest& operator=(const VelkarisUnderTest&) = delete;

  /// The velkaris program of the build.
  static std::string program();

  const std::filesystem::path& root() const {
    return root_.path();
  }

  /// Runs velkaris (this object's, or `other_program`, e.g. a link to it)
  /// with `args` in this root, to its end.
  ProgramRun velkaris(const std::vector<std::string>& args, const std::string& other_program = {}) const;
  /// Runs velkaris-sc with `args` in this root, with `extra_env` besides.
  /// A successful start hands the service's SCM process to the watchdog.
  ProgramRun sc(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {});

  /// Registers velkaris for `mode` and starts it; throws std::runtime_error
  /// with the failing step's output when a step fails. Returns once the
  /// service has connected to the SCM, or once the background process runs.
  void start(Mode mode);
  /// Service mode: `velkaris-sc stop`, which returns once the service has
  /// stopped and its process has ended.
  ProgramRun stop();
  ServiceQuery query();
  /// Sends `sig` to velkaris's process. In service mode it returns once the
  /// SCM has seen that process end (the SCM may restart the service: its
  /// failure actions do for a process that dies).
  void kill(int sig);
  /// Background mode: waits for the process to end, at most `limit`; its
  /// status as waitpid gives it.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);

  /// The standard output and error of velkaris so far: the SCM's output
  /// file of the service, or the background process's.
  std::string output() const;
  /// Waits, at most `limit`, until the output holds `text`.
  bool wait_for_output(const std::string& text, std::chrono::milliseconds limit) const;

  /// The texts of the events of `source` in the event log `log` (e.g.
  /// "Application" and "KorvaneVelkaris", or "System" and "Service Control
  /// Manager"), in order.
  std::vector<std::string> events(const std::string& log, const std::string& source) const;

private:
  void watch(const char* signal_name, pid_t pid);
  pid_t scm_process() const;
  void end_scm_process();

  TempDir root_{"velkaris-root-"};
  std::vector<std::string> env_;
  std::string program_;
  std::optional<Mode> mode_;
  std::unique_ptr<ChildProcess> background_;
  std::unique_ptr<ChildProcess> watchdog_;
  std::vector<pid_t> scm_pids_;
};
