// The run command (scripts/run.sh) without a display, as a user runs it:
// it installs and starts the service, starts TrivondM7 on its virtual
// display, and ends with the window. Closing the window and Ctrl-C are its
// normal ends; TrivondM7 ending any other way (its display gone under it)
// ends the command with an error. Every end stops the service and the
// display. A second run while one runs, in the same build tree or with the
// same platform root, ends at once and changes nothing of the first.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/support/child_process.hpp"
#include "tests/support/service_port.hpp"
#include "tests/support/temp_dir.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr char service[] = "KorvaneVelkaris";
/// The command's last line before it waits for the window to close.
constexpr char running[] = "Ctrl-C closes the window of TrivondM7 and then stops the service";
constexpr auto run_limit = 60s;

std::string contents(const fs::path& file) {
  std::ifstream in{file};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_script(const fs::path& file, const std::string& text) {
  std::ofstream{file} << text;
  fs::permissions(file, fs::perms{0755});
}

/// The exit code of a status that waitpid gave, or 128 plus the signal.
int exit_code(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// A clone of the test's own: the scripts of the source tree, but for
/// installing the packages and building, which only note that they were
/// called (in `calls`); its build trees are this build tree's programs.
class Clone {
public:
  Clone() {
    fs::create_directory(top() / "scripts");
    for (const char* script : {"run.sh", "virtual-display.sh", "serve-vnc.sh"})
      fs::create_symlink(fs::path{SCRIPTS_DIR} / script, top() / "scripts" / script);
    // Installing fails once `install-fails` exists: a run then ends right
    // after it has begun.
    write_script(top() / "scripts/install-deps.sh",
                 "#!/bin/sh\n"
                 "top=\"$(dirname \"$0\")/..\"\n"
                 "echo \"install-deps.sh $*\" >>\"$top/calls\"\n"
                 "[ ! -e \"$top/install-fails\" ]\n");
    write_script(top() / "scripts/build.sh",
                 "#!/bin/sh\n"
                 "echo \"build.sh $*\" >>\"$(dirname \"$0\")/../calls\"\n");
    add_build_tree("build");
  }

  const fs::path& top() const {
    return top_.path();
  }

  /// A build tree of the clone whose programs are this tree's.
  fs::path add_build_tree(const std::string& name) const {
    fs::create_directory(top() / name);
    fs::create_directory_symlink(BIN_DIR, top() / name / "bin");
    return top() / name;
  }

  fs::path run_dir() const {
    return top() / "build/run";
  }

  /// The environment of a run: no display, the key and the platform root
  /// in the clone.
  std::vector<std::string> environment() const {
    return {"DISPLAY=", "BUILD_DIR=" + (top() / "build").string(),
            "QV_KEY_STATE=" + (top() / "key.json").string(),
            "TRIVOND_PLATFORM_ROOT=" + platform_root().string()};
  }

  fs::path platform_root() const {
    return top() / "platform";
  }

  std::string calls() const {
    return contents(top() / "calls");
  }

private:
  TempDir top_{"run-command-"};
};

/// The display number of the command's virtual display.
int display_number(const Clone& clone) {
  std::istringstream number{contents(clone.run_dir() / "display")};
  int n = -1;
  number >> n;
  return n;
}

/// What an X client of the command's display needs in its environment.
std::vector<std::string> display_environment(const Clone& clone) {
  return {"DISPLAY=:" + std::to_string(display_number(clone)),
          "XAUTHORITY=" + (clone.run_dir() / "xauthority").string()};
}

/// The process of the command's X server: the Xvfb that reads the cookie
/// of the clone's run directory.
pid_t display_server(const Clone& clone) {
  const std::string authority = (clone.run_dir() / "xauthority").string();
  for (const auto& entry : fs::directory_iterator{"/proc"}) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::vector<std::string> argv;
    std::istringstream line{contents(entry.path() / "cmdline")};
    for (std::string arg; std::getline(line, arg, '\0');)
      argv.push_back(arg);
    if (!argv.empty() && fs::path{argv.front()}.filename() == "Xvfb"
        && std::find(argv.begin(), argv.end(), authority) != argv.end())
      return std::stoi(name);
  }
  return -1;
}

/// TrivondM7's window on the command's display; empty when there is none.
std::string window(const Clone& clone) {
  ProgramRun found = run_to_end(
    {{XDOTOOL_PATH, "search", "--onlyvisible", "--name", "^Trivond Authenticator"},
     display_environment(clone)},
    {}, 10s);
  return found.exit_code == 0 ? found.output.substr(0, found.output.find('\n')) : "";
}

/// What the service control manager of `platform_root` says of the service.
std::string query(const fs::path& platform_root) {
  return run_to_end({{std::string{BIN_DIR} + "/velkaris-sc", "query", service},
                     {"TRIVOND_PLATFORM_ROOT=" + platform_root.string()}},
                    {}, 10s)
    .output;
}

class RunCommand : public testing::Test {
protected:
  std::vector<std::string> environment(const std::vector<std::string>& extra) const {
    auto env = clone.environment();
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  std::vector<std::string> command() const {
    return {"/bin/bash", (clone.top() / "scripts/run.sh").string()};
  }

  /// Starts the command with `extra` environment entries.
  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& extra = {}) const {
    auto run = std::make_unique<ChildProcess>(command(), environment(extra));
    run->close_stdin();
    return run;
  }

  /// Runs the command to its end.
  ProgramRun run_once(const std::vector<std::string>& extra = {}) const {
    return run_to_end({command(), environment(extra)}, {}, 30s);
  }

  /// Waits until the command runs the window on its display.
  static testing::AssertionResult runs_the_window(ChildProcess& run) {
    if (run.wait_for_output(running, run_limit))
      return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the command did not get to its window:\n"
                                       << run.output();
  }

  void TearDown() override {
    // A run that failed its test may have left the service running.
    for (const fs::path& root : {clone.platform_root(), clone.top() / "other-platform"})
      if (fs::exists(root))
        run_to_end({{std::string{BIN_DIR} + "/velkaris-sc", "stop", service},
                    {"TRIVOND_PLATFORM_ROOT=" + root.string()}},
                   {}, 30s);
  }

  Clone clone;
};

/// A normal end, or an end with an error, and what the command says of it.
struct End {
  const char* name;
  /// What brings the running command to its end.
  void (*bring)(ChildProcess& run, const Clone& clone);
  bool error;
  const char* says;
  /// TrivondM7 ends through Qt's exit(), past its own teardown: what it
  /// holds then is no leak, and LeakSanitizer (in a sanitizer tree) is not
  /// asked.
  bool abrupt = false;
};

void PrintTo(const End& end, std::ostream* os) {
  *os << end.name;
}

class RunCommandEnd : public RunCommand, public testing::WithParamInterface<End> {};

const End ends[] = {
  {"ctrl_c", [](ChildProcess& run, const Clone&) { run.signal(SIGINT); }, false,
   "run: TrivondM7 ended in order"},
  // As a window manager's close button does.
  {"window_closed",
   [](ChildProcess&, const Clone& clone) {
     const std::string shown = window(clone);
     ASSERT_NE(shown, "");
     ProgramRun closed = run_to_end(
       {{std::string{BIN_DIR} + "/wmclose", shown}, display_environment(clone)}, {}, 10s);
     EXPECT_EQ(closed.exit_code, 0) << closed.output;
   },
   false, "run: TrivondM7 ended in order"},
  // TrivondM7 loses its display and ends with an error.
  {"display_killed",
   [](ChildProcess&, const Clone& clone) {
     const pid_t server = display_server(clone);
     ASSERT_GT(server, 0);
     ASSERT_EQ(::kill(server, SIGKILL), 0);
   },
   true, "run: TrivondM7 ended with status", true},
};

TEST_P(RunCommandEnd, EndsWithTheWindowAndStopsWhatItStarted) {
  const End& end = GetParam();
  std::vector<std::string> env;
  if (end.abrupt) {
    const char* options = std::getenv("ASAN_OPTIONS");
    env.push_back("ASAN_OPTIONS=" + (options != nullptr ? std::string{options} + ":" : "")
                  + "detect_leaks=0");
  }
  auto run = start(env);
  ASSERT_TRUE(runs_the_window(*run));
  const pid_t server = display_server(clone);
  ASSERT_GT(server, 0);

  end.bring(*run, clone);
  auto status = run->wait(run_limit);
  ASSERT_TRUE(status) << "the command did not end:\n" << run->output();
  if (end.error)
    EXPECT_NE(exit_code(*status), 0) << run->output();
  else
    EXPECT_EQ(exit_code(*status), 0) << run->output();
  EXPECT_THAT(run->output(), testing::HasSubstr(end.says));

  // Whatever the end, the service and the display have gone, and the
  // display's cookie with them.
  EXPECT_THAT(query(clone.platform_root()), testing::ContainsRegex("STATE +: +1 "))
    << run->output();
  EXPECT_THAT(run->output(), testing::HasSubstr("the service KorvaneVelkaris stopped"));
  EXPECT_NE(::kill(server, 0), 0);
  EXPECT_FALSE(fs::exists(clone.run_dir() / "xauthority"));
}

INSTANTIATE_TEST_SUITE_P(Ends, RunCommandEnd, testing::ValuesIn(ends),
                         [](const auto& info) { return std::string{info.param.name}; });

TEST_F(RunCommand, ASecondRunWhileOneRunsEndsAtOnceAndLeavesTheFirstAsItWas) {
  auto first = start();
  ASSERT_TRUE(runs_the_window(*first));
  const std::string display = contents(clone.run_dir() / "display");
  const std::string cookie = contents(clone.run_dir() / "xauthority");
  const std::string shown = window(clone);
  ASSERT_NE(shown, "");
  const std::string calls = clone.calls();
  const std::string first_output = first->output();

  struct Second {
    const char* where;
    std::vector<std::string> env;
    std::string uses;
  };
  const Second seconds[] = {
    {"the same build tree and platform root", {}, "the build tree " + (clone.top() / "build").string()},
    {"another build tree, the same platform root",
     {"BUILD_DIR=" + clone.add_build_tree("other-build").string()},
     "the platform root " + clone.platform_root().string()},
    {"the same build tree, another platform root",
     {"TRIVOND_PLATFORM_ROOT=" + (clone.top() / "other-platform").string()},
     "the build tree " + (clone.top() / "build").string()},
  };
  for (const Second& second : seconds) {
    SCOPED_TRACE(second.where);
    ProgramRun refused = run_once(second.env);
    EXPECT_EQ(refused.exit_code, 1) << refused.output;
    EXPECT_THAT(refused.output,
                testing::HasSubstr("another run (process " + std::to_string(first->pid())
                                   + ") uses " + second.uses));
  }

  // The second runs installed, built and stopped nothing, and left the
  // first one's display, cookie and window as they were.
  EXPECT_EQ(clone.calls(), calls);
  EXPECT_THAT(query(clone.platform_root()), testing::ContainsRegex("STATE +: +4 "));
  EXPECT_TRUE(service_port_open());
  EXPECT_EQ(contents(clone.run_dir() / "display"), display);
  EXPECT_EQ(contents(clone.run_dir() / "xauthority"), cookie);
  EXPECT_EQ(window(clone), shown);
  EXPECT_FALSE(first->exited());
  EXPECT_EQ(first->output(), first_output);

  first->signal(SIGINT);
  auto status = first->wait(run_limit);
  ASSERT_TRUE(status) << first->output();
  EXPECT_EQ(exit_code(*status), 0) << first->output();
  EXPECT_THAT(first->output(), testing::HasSubstr("run: TrivondM7 ended in order"));

  // Once the first has ended, the next run goes ahead (here it ends when
  // installing the packages fails).
  std::ofstream{clone.top() / "install-fails"};
  ProgramRun next = run_once();
  EXPECT_EQ(next.exit_code, 1) << next.output;
  EXPECT_THAT(next.output, testing::Not(testing::HasSubstr("another run")));
  EXPECT_EQ(clone.calls(), calls + "install-deps.sh run\n");
}

} // namespace
