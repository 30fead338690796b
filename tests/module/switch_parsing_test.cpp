// The registration switches as velkaris reads them from its own command
// line: a switch word after '-' or '/', in any case, as a whole word; the
// unregistration and registration switches before "Service". A line without
// a switch goes on to the start, which in a fresh platform root ends with
// the registry's not-found error.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/module/platform_state.hpp"
#include "tests/support/velkaris_under_test.hpp"

namespace {

struct SwitchCase {
  const char* name;
  std::vector<std::string> args;
  /// Installed with "-Service" before the line runs.
  bool installed_before;
  /// Run through a link in a folder named "my-tools".
  bool dash_in_path;
  int exit_code;
  bool app_id;
  bool local_service;
  bool service;
};

// Linux keeps the low 8 bits of an exit code: 2 is the registry's
// not-found error (also as an HRESULT).
const SwitchCase cases[] = {
  {"ServiceInstalls", {"-Service"}, false, false, 0, true, true, true},
  {"AnyCase", {"/service"}, false, false, 0, true, true, true},
  {"UpperCase", {"-SERVICE"}, false, false, 0, true, true, true},
  {"LongerWordIsNoSwitch", {"-Services"}, false, false, 2, false, false, false},
  {"WordWithDigitIsNoSwitch", {"/Service1"}, false, false, 2, false, false, false},
  {"DashInThePathIsNoSwitch", {}, false, true, 2, false, false, false},
  {"DashInThePathBesideASwitch", {"-Service"}, false, true, 0, true, true, true},
  {"RegServerBeforeService", {"-RegServer", "-Service"}, false, false, 0, true, false, false},
  {"RegServerAfterService", {"-Service", "/RegServer"}, false, false, 0, true, false, false},
  {"PerUserIsItsOwnWord", {"-RegServerPerUser"}, false, false, 0, true, false, false},
  {"UnregServerWinsOverService", {"-Service", "-UnregServer"}, true, false, 0, true, false, false},
  {"UnregServerPerUser", {"/unregserverperuser"}, true, false, 0, true, false, false},
};

class SwitchParsing : public testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchParsing, HandlesTheSwitchOfTheLine) {
  const SwitchCase& c = GetParam();
  VelkarisUnderTest velkaris;
  ScopedPlatformRoot root{velkaris.root()};
  if (c.installed_before) {
    ASSERT_EQ(velkaris.velkaris({"-Service"}).exit_code, 0);
  }
  std::string program;
  if (c.dash_in_path) {
    std::filesystem::create_directory(velkaris.root() / "my-tools");
    program = (velkaris.root() / "my-tools" / "velkaris").string();
    std::filesystem::create_symlink(VelkarisUnderTest::program(), program);
  }
  ProgramRun run = velkaris.velkaris(c.args, program);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
  EXPECT_EQ(key_exists(HKEY_CLASSES_ROOT, app_id_key()), c.app_id);
  EXPECT_EQ(registry_value(HKEY_CLASSES_ROOT, app_id_key(), L"LocalService").has_value(), c.local_service);
  EXPECT_EQ(service_exists(), c.service);
  // No switch starts the actor side.
  EXPECT_EQ(run.output.find("server start..."), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(CommandLines, SwitchParsing, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

} // namespace
