// The virtual display of the tests and the benchmarks (XDisplay, in
// tests/desktop): the programs that a test starts reach it through the
// DISPLAY and XAUTHORITY that it sets, and every other client, of this
// user or of another, without its cookie is turned away; a client given
// the cookie gets in, so that the cookie alone is the key. Each display
// has a new cookie, in a file that only this user can read, in a
// directory that only this user can enter; it takes local clients only,
// and it does not start without a cookie. The file and the environment go
// with the display.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/desktop/x_display.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/virtual_display/display_clients.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "(unset)";
}

/// Sets an environment variable for the scope, and gives its value back.
class ScopedEnvironment {
public:
  ScopedEnvironment(const char* name, const std::string& value) : name_{name} {
    if (const char* old = std::getenv(name))
      old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
  const char* name_;
  std::optional<std::string> old_;
};

/// Runs a client with the test's own environment, and `env` besides.
ProgramRun client_run(std::vector<std::string> argv, std::vector<std::string> env = {}) {
  return run_to_end({std::move(argv), std::move(env)}, {}, 30s);
}

void expect_refused(const ProgramRun& run) {
  EXPECT_NE(run.exit_code, 0) << run.output;
  EXPECT_THAT(run.output, testing::ContainsRegex(refused));
}

int number_of(const XDisplay& x) {
  return std::stoi(x.name().substr(1));
}

TEST(TestsDisplay, AdmitsTheProgramsThatTheTestStartsAndNoOtherClientOfThisUser) {
  XDisplay x;
  EXPECT_EQ(environment("DISPLAY"), x.name());
  for (const Client& client : clients()) {
    SCOPED_TRACE(client.what);
    ProgramRun started = client_run(client.argv);
    EXPECT_EQ(started.exit_code, 0) << started.output;
    expect_refused(client_run(without_authority(client.argv)));
  }
  // Local clients only, through the display's Unix socket.
  EXPECT_FALSE(accepts_tcp(AF_INET, "127.0.0.1", 6000 + number_of(x)));
  EXPECT_FALSE(accepts_tcp(AF_INET6, "::1", 6000 + number_of(x)));

  // The file is this user's alone, in a directory that only this user can
  // enter, and holds a cookie.
  const std::string authority = environment("XAUTHORITY");
  struct stat file{};
  ASSERT_EQ(::stat(authority.c_str(), &file), 0) << authority;
  EXPECT_EQ(file.st_mode & 07777, 0600u);
  EXPECT_EQ(file.st_uid, ::geteuid());
  struct stat dir{};
  ASSERT_EQ(::stat(fs::path{authority}.parent_path().c_str(), &dir), 0);
  EXPECT_EQ(dir.st_mode & 07777, 0700u);
  EXPECT_EQ(dir.st_uid, ::geteuid());
  EXPECT_THAT(cookie_of(authority), testing::MatchesRegex("[0-9a-f]{32}"));
}

TEST(TestsDisplay, RefusesAnotherUserWithoutTheCookieAndAdmitsItWithTheCookie) {
  if (const std::string why = cannot_run_as_other_user(); !why.empty())
    GTEST_SKIP() << why;
  XDisplay x;
  for (const Client& client : clients()) {
    SCOPED_TRACE(client.what);
    // With the test's XAUTHORITY, whose file it cannot read, and without.
    expect_refused(client_run(as_other_user(client.argv)));
    expect_refused(client_run(as_other_user(without_authority(client.argv))));
  }

  // Given a copy of the cookie that it can read, it gets in.
  TempDir shared{"x-display-shared-"};
  fs::permissions(shared.path(), fs::perms{0755});
  const std::string copy = shared.file("xauthority");
  fs::copy_file(environment("XAUTHORITY"), copy);
  fs::permissions(copy, fs::perms{0644});
  for (const Client& client : clients()) {
    SCOPED_TRACE(client.what);
    ProgramRun admitted = client_run(as_other_user(client.argv), {"XAUTHORITY=" + copy});
    EXPECT_EQ(admitted.exit_code, 0) << admitted.output;
  }
}

TEST(TestsDisplay, EachDisplayHasANewCookieAndGivesTheEnvironmentBackWhenItEnds) {
  ScopedEnvironment display_before{"DISPLAY", ":before"};
  ScopedEnvironment authority_before{"XAUTHORITY", "/before/xauthority"};
  const Client& client = clients().front();

  std::optional<XDisplay> first{std::in_place};
  const std::string first_name = first->name();
  const std::string first_authority = environment("XAUTHORITY");
  const std::string first_cookie = cookie_of(first_authority);
  EXPECT_THAT(first_cookie, testing::MatchesRegex("[0-9a-f]{32}"));

  std::optional<XDisplay> second{std::in_place};
  const std::string second_authority = environment("XAUTHORITY");
  EXPECT_NE(second_authority, first_authority);
  EXPECT_THAT(cookie_of(second_authority), testing::MatchesRegex("[0-9a-f]{32}"));
  EXPECT_NE(cookie_of(second_authority), first_cookie);
  // Each display opens to its own cookie only.
  EXPECT_EQ(client_run(client.argv).exit_code, 0);
  expect_refused(client_run(client.argv, {"XAUTHORITY=" + first_authority}));
  ProgramRun first_own =
    client_run(client.argv, {"DISPLAY=" + first_name, "XAUTHORITY=" + first_authority});
  EXPECT_EQ(first_own.exit_code, 0) << first_own.output;

  second.reset();
  EXPECT_EQ(environment("DISPLAY"), first_name);
  EXPECT_EQ(environment("XAUTHORITY"), first_authority);
  EXPECT_FALSE(fs::exists(fs::path{second_authority}.parent_path()));
  first.reset();
  EXPECT_EQ(environment("DISPLAY"), ":before");
  EXPECT_EQ(environment("XAUTHORITY"), "/before/xauthority");
  EXPECT_FALSE(fs::exists(fs::path{first_authority}.parent_path()));
}

TEST(TestsDisplay, DoesNotStartWithoutACookie) {
  // An xauth that takes the entry and writes nothing: the file stays
  // empty, over which Xvfb would admit every local client.
  TempDir tools{"x-display-tools-"};
  {
    std::ofstream stub{tools.file("xauth")};
    stub << "#!/bin/sh\ncat >/dev/null\n";
  }
  fs::permissions(tools.file("xauth"), fs::perms{0755});
  const char* path = std::getenv("PATH");
  ScopedEnvironment stub_first{
    "PATH", tools.path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")};
  ScopedEnvironment display_before{"DISPLAY", ":before"};

  try {
    XDisplay x;
    ADD_FAILURE() << "the display " << x.name() << " started without a cookie";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("the display does not start"));
  }
  EXPECT_EQ(environment("DISPLAY"), ":before");
}

} // namespace
