// The virtual display of the run command (scripts/virtual-display.sh): it
// admits a client that holds the cookie of its authority file and refuses
// every other, of the same user or of another; the file is its owner's
// alone, each start has a new cookie, and without a cookie no display
// starts; the lock files that a killed xauth left do not keep it from
// starting. The run command's VNC server reaches it with the file. The
// clients are the tools that read a display's screen (xwd) and drive its
// pointer and keyboard (xdotool).

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/child_process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/virtual_display/display_clients.hpp"

using namespace std::chrono_literals;

namespace {

class VirtualDisplay : public testing::Test {
protected:
  void SetUp() override {
    // Others may enter the directory: only the file's own mode keeps them
    // from its cookie.
    std::filesystem::permissions(dir.path(), std::filesystem::perms{0755});
  }

  /// Starts the display; its name (":N"), or nothing when it did not start.
  /// A start that fails to compile the keymap on a busy machine is tried
  /// again, as the desktop tests' display does.
  std::optional<std::string> start() {
    std::string failures;
    for (int attempt = 0; attempt < 3; ++attempt) {
      server = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/bash", VIRTUAL_DISPLAY_PATH, authority_file});
      server->close_stdin();
      while (auto line = server->read_line(30s)) {
        if (!line->empty() && std::isdigit(static_cast<unsigned char>(line->front()))) {
          number = std::stoi(*line);
          return ":" + *line;
        }
      }
      failures += server->output();
    }
    ADD_FAILURE() << "the display did not start:\n" << failures;
    return std::nullopt;
  }

  void stop() {
    server->stop();
  }

  /// A copy of the authority file that every user can read.
  std::string readable_copy(const std::string& name) const {
    std::string copy = dir.file(name);
    std::filesystem::copy_file(authority_file, copy);
    std::filesystem::permissions(copy, std::filesystem::perms{0644});
    return copy;
  }

  /// Runs a client on the display with XAUTHORITY set to `authority`.
  static ProgramRun connect(const std::string& display, std::vector<std::string> argv,
                            const std::string& authority) {
    return run_to_end(
      {std::move(argv), {"DISPLAY=" + display, "XAUTHORITY=" + authority}}, {}, 30s);
  }

  void TearDown() override {
    if (server)
      server->stop();
  }

  TempDir dir{"virtual-display-"};
  std::string authority_file = dir.file("xauthority");
  std::string no_file = dir.file("no-such-file");
  std::unique_ptr<ChildProcess> server;
  int number = -1;
};

TEST_F(VirtualDisplay, AdmitsOnlyTheClientsThatHoldTheCookieOfItsFile) {
  auto display = start();
  ASSERT_TRUE(display);

  struct stat file{};
  ASSERT_EQ(::stat(authority_file.c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 07777, 0600u);
  EXPECT_EQ(file.st_uid, ::geteuid());
  EXPECT_THAT(cookie_of(authority_file), testing::MatchesRegex("[0-9a-f]{32}"));

  for (const Client& client : clients()) {
    SCOPED_TRACE(client.what);
    ProgramRun with_cookie = connect(*display, client.argv, authority_file);
    EXPECT_EQ(with_cookie.exit_code, 0) << with_cookie.output;
    ProgramRun without = connect(*display, client.argv, no_file);
    EXPECT_NE(without.exit_code, 0) << without.output;
    EXPECT_THAT(without.output, testing::ContainsRegex(refused));
  }

  // Local clients only, through the display's Unix socket: nothing listens
  // on the display's TCP port.
  EXPECT_FALSE(accepts_tcp(AF_INET, "127.0.0.1", 6000 + number));
  EXPECT_FALSE(accepts_tcp(AF_INET6, "::1", 6000 + number));
}

TEST_F(VirtualDisplay, RefusesAnotherUserWhoCannotReadTheCookie) {
  if (const std::string why = cannot_run_as_other_user(); !why.empty())
    GTEST_SKIP() << why;

  auto display = start();
  ASSERT_TRUE(display);

  ProgramRun read = run_to_end({as_other_user({"cat", authority_file})}, {}, 10s);
  EXPECT_NE(read.exit_code, 0);
  EXPECT_THAT(read.output, testing::HasSubstr("Permission denied"));

  // Refused when it tries the file (which it cannot read) and without it;
  // a copy of the cookie that it can read lets it in, so that the cookie
  // alone keeps it out.
  const std::string copy = readable_copy("readable-copy");
  for (const Client& client : clients()) {
    SCOPED_TRACE(client.what);
    for (const std::string& authority : {authority_file, no_file}) {
      ProgramRun refused_run = connect(*display, as_other_user(client.argv), authority);
      EXPECT_NE(refused_run.exit_code, 0) << authority << "\n" << refused_run.output;
      EXPECT_THAT(refused_run.output, testing::ContainsRegex(refused)) << authority;
    }
    ProgramRun admitted = connect(*display, as_other_user(client.argv), copy);
    EXPECT_EQ(admitted.exit_code, 0) << admitted.output;
  }
}

TEST_F(VirtualDisplay, EachStartHasANewCookie) {
  ASSERT_TRUE(start());
  const std::string first = cookie_of(authority_file);
  EXPECT_THAT(first, testing::MatchesRegex("[0-9a-f]{32}"));
  const std::string old_copy = readable_copy("first-cookie");
  stop();

  auto display = start();
  ASSERT_TRUE(display);
  EXPECT_NE(cookie_of(authority_file), first);
  struct stat file{};
  ASSERT_EQ(::stat(authority_file.c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 07777, 0600u);

  const Client& client = clients().front();
  ProgramRun old_cookie = connect(*display, client.argv, old_copy);
  EXPECT_NE(old_cookie.exit_code, 0) << old_cookie.output;
  EXPECT_THAT(old_cookie.output, testing::ContainsRegex(refused));
  EXPECT_EQ(connect(*display, client.argv, authority_file).exit_code, 0);
}

TEST_F(VirtualDisplay, StartsOverTheLockFilesThatAKilledXauthLeft) {
  // xauth locks the file it writes with FILE-c and then FILE-l, a hard link
  // to FILE-c, and removes both once it is done; one that was killed while
  // it wrote leaves them behind, one or both, beside the old file. Another
  // xauth waits for them to go and then gives up.
  struct Leftover {
    const char* what;
    bool creat_lock;
    bool link_lock;
  };
  const Leftover leftovers[] = {
    {"both lock files", true, true},
    {"FILE-c alone", true, false},
    {"FILE-l alone", false, true},
  };
  const std::string creat_lock = authority_file + "-c";
  const std::string link_lock = authority_file + "-l";
  for (const Leftover& leftover : leftovers) {
    SCOPED_TRACE(leftover.what);
    std::ofstream{authority_file} << "an old cookie";
    if (leftover.creat_lock)
      std::ofstream{creat_lock};
    if (leftover.link_lock) {
      if (leftover.creat_lock)
        std::filesystem::create_hard_link(creat_lock, link_lock);
      else
        std::ofstream{link_lock};
    }

    auto display = start();
    ASSERT_TRUE(display);
    EXPECT_FALSE(std::filesystem::exists(creat_lock));
    EXPECT_FALSE(std::filesystem::exists(link_lock));
    EXPECT_THAT(cookie_of(authority_file), testing::MatchesRegex("[0-9a-f]{32}"));
    ProgramRun admitted = connect(*display, clients().front().argv, authority_file);
    EXPECT_EQ(admitted.exit_code, 0) << admitted.output;
    stop();
  }
}

TEST_F(VirtualDisplay, IsServedOverVncWithTheCookieOfItsFile) {
  auto display = start();
  ASSERT_TRUE(display);
  // The file named on the command line, not XAUTHORITY, gives x11vnc the
  // cookie.
  ChildProcess vnc{{"/bin/bash", SERVE_VNC_PATH, *display, dir.file("vnc-password"),
                    authority_file},
                   {"XAUTHORITY=" + no_file}};
  vnc.close_stdin();
  bool serves = false;
  while (auto line = vnc.read_line(30s)) {
    if (line->rfind("PORT=", 0) == 0) {
      serves = true;
      break;
    }
  }
  EXPECT_TRUE(serves) << vnc.output();
}

TEST_F(VirtualDisplay, DoesNotStartWithoutACookie) {
  // An xauth that takes the entry and writes nothing: the file stays
  // empty, over which Xvfb would admit every local client.
  TempDir tools{"virtual-display-tools-"};
  {
    std::ofstream stub{tools.file("xauth")};
    stub << "#!/bin/sh\ncat >/dev/null\n";
  }
  std::filesystem::permissions(tools.file("xauth"), std::filesystem::perms{0755});
  const char* path = std::getenv("PATH");
  ProgramRun run = run_to_end(
    {{"/bin/bash", VIRTUAL_DISPLAY_PATH, authority_file},
     {"PATH=" + tools.path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}},
    {}, 30s);
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_THAT(run.output, testing::HasSubstr("the display does not start"));
}

} // namespace
