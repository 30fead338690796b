// README.md's commands for the simulated key and for managing the service,
// run as a reader types them: from the top of a clone whose build/ is this
// build tree, in the environment that the run command gives the service
// (its key's QV_KEY_STATE, the platform root), here temporary ones.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "common/errors.hpp"
#include "common/request_view.hpp"
#include "tests/module/service_client.hpp"
#include "tests/readme/readme_blocks.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/service_port.hpp"
#include "tests/support/simulated_key.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_actor_system.hpp"
#include "tests/support/velkaris_under_test.hpp"

using namespace std::chrono_literals;

namespace {

std::string readme() {
  std::ifstream in{README_PATH};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// A directory that stands for the top of the clone: its build/ is a link to
/// this build tree, and goes without it.
class Clone {
public:
  Clone() {
    std::filesystem::create_directory_symlink(BUILD_TREE, top_.path() / "build");
  }

  const std::filesystem::path& top() const {
    return top_.path();
  }

private:
  TempDir top_{"readme-clone-"};
};

// A reader types the next command once the service has settled: started
// or stopped, not in between (the service control manager refuses a control
// while the service is pending).
constexpr char settle[] = R"(settle() {
  { set +x; } 2>/dev/null
  for _ in $(seq 300); do
    build/bin/velkaris-sc query KorvaneVelkaris 2>/dev/null | grep -Eq 'STATE +: +[23] ' || break
    sleep 0.1
  done
  set -x
}
)";

/// The script with a pause for the service after each command.
std::string as_typed(const std::string& script) {
  std::istringstream lines{script};
  std::string typed;
  for (std::string line; std::getline(lines, line);) {
    typed += line + "\n";
    const auto first = line.find_first_not_of(' ');
    if (first != std::string::npos && line[first] != '#' && line.back() != '\\')
      typed += "settle\n";
  }
  return typed;
}

class ReadmeCommands : public testing::Test {
protected:
  /// Runs `script` with bash from the top of the clone, as typed, stopping
  /// at the first command that fails; its output shows each command as it
  /// runs.
  ProgramRun run(const std::string& script) {
    ChildProcess shell{{"/bin/bash", "-c", settle + std::string{"set -ex\ncd \"$1\"\n"} + as_typed(script),
                        "readme", clone.top().string()},
                       {key.environment(), "TRIVOND_PLATFORM_ROOT=" + velkaris.root().string()}};
    shell.close_stdin();
    ProgramRun result;
    if (auto status = shell.wait(90s))
      result.exit_code = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
    result.output = shell.output();
    return result;
  }

  /// The section's commands; a section that lost its heading or its
  /// commands fails the test here.
  std::string commands_of(const std::string& heading) {
    std::string script = section_blocks(readme(), heading);
    EXPECT_NE(script, "") << "README.md has no commands under \"## " << heading << "\"";
    return script;
  }

  /// The key as the run command leaves it when it finds none.
  void provision_as_the_run_command_does() {
    ProgramRun demo = run("build/bin/qvkey demo");
    ASSERT_EQ(demo.exit_code, 0) << demo.output;
  }

  SimulatedKey key;
  VelkarisUnderTest velkaris{{key.environment()}};
  Clone clone;
};

TEST_F(ReadmeCommands, TheSimulatedKeyCommandsDriveTheKeyThatTheServiceReads) {
  provision_as_the_run_command_does();
  velkaris.start(VelkarisUnderTest::Mode::service);
  auto front = connect_to_service(10s);
  ASSERT_TRUE(front) << velkaris.output();
  request_view<fido_otp_actor> service{test_actor_system(), key_actor_of(*front)};
  auto before = service(get_atom::value, info_atom::value);
  ASSERT_TRUE(before) << print_error(before.error());

  ProgramRun commands = run(commands_of("The simulated key"));
  EXPECT_EQ(commands.exit_code, 0) << commands.output;

  // The commands leave the key plugged in, with what they changed on it.
  auto after = service(get_atom::value, info_atom::value);
  ASSERT_TRUE(after) << print_error(after.error()) << "\n" << commands.output;
  EXPECT_NE(*after, *before) << "the commands changed no key that the service reads:\n"
                             << commands.output;
  EXPECT_EQ(velkaris.stop().exit_code, 0);
}

TEST_F(ReadmeCommands, TheServiceCommandsInstallStartStopAndRemoveTheService) {
  provision_as_the_run_command_does();

  ProgramRun commands = run(commands_of("Managing the service"));
  EXPECT_EQ(commands.exit_code, 0) << commands.output;
  // The query comes while it runs.
  EXPECT_NE(commands.output.find(": 4  RUNNING"), std::string::npos) << commands.output;

  // Nothing is left installed or running.
  EXPECT_EQ(velkaris.query().state, 0u) << velkaris.query().text;
  EXPECT_FALSE(service_port_open());
}

} // namespace
