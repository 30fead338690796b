// The VNC server of the run command (scripts/serve-vnc.sh) over a virtual
// display: it offers only password authentication, refuses a viewer
// without the password or with a wrong one, and lets in the one that gives
// the password of its file, which only its owner can read. It listens on
// 127.0.0.1 alone.

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/desktop/x_display.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/vnc/rfb_client.hpp"

using namespace std::chrono_literals;

namespace {

constexpr uint8_t no_authentication = 1;
constexpr uint8_t vnc_password = 2;

class VncServer : public testing::Test {
protected:
  /// Starts the server; the port it took.
  int start() {
    server = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/bin/bash", SERVE_VNC_PATH, display.name(), password_file});
    server->close_stdin();
    while (auto line = server->read_line(30s)) {
      if (line->rfind("PORT=", 0) == 0)
        return std::stoi(line->substr(5));
    }
    ADD_FAILURE() << "x11vnc named no port:\n" << server->output();
    return -1;
  }

  void stop() {
    server->stop();
  }

  std::string password() const {
    std::ifstream in{password_file};
    std::string line;
    std::getline(in, line);
    return line;
  }

  void TearDown() override {
    if (server)
      server->stop();
  }

  XDisplay display;
  TempDir dir{"vnc-"};
  std::string password_file = dir.file("vnc-password");
  std::unique_ptr<ChildProcess> server;
};

TEST_F(VncServer, LetsInOnlyTheViewerThatGivesThePasswordOfItsFile) {
  int port = start();
  ASSERT_GT(port, 0);

  struct stat file{};
  ASSERT_EQ(::stat(password_file.c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(file.st_uid, ::geteuid());
  const auto right = password();
  EXPECT_THAT(right, testing::MatchesRegex("[A-Za-z0-9]{8}"));

  {
    RfbClient viewer{"127.0.0.1", port};
    EXPECT_EQ(viewer.security_types(), std::vector<uint8_t>{vnc_password});
  }
  // The loopback's IPv4 address only.
  EXPECT_THROW(RfbClient("::1", port), std::runtime_error);
  // A viewer that asks for no authentication, one that sends none and one
  // with a wrong password are all refused.
  {
    RfbClient viewer{"127.0.0.1", port};
    viewer.security_types();
    EXPECT_NE(viewer.authenticate(no_authentication), std::optional<uint32_t>{0});
  }
  for (const std::string& wrong : {std::string{}, std::string{"wrong123"}, right.substr(0, 7)}) {
    RfbClient viewer{"127.0.0.1", port};
    viewer.security_types();
    EXPECT_EQ(viewer.authenticate(vnc_password, wrong), std::optional<uint32_t>{1}) << wrong;
  }
  RfbClient viewer{"127.0.0.1", port};
  viewer.security_types();
  EXPECT_EQ(viewer.authenticate(vnc_password, right), std::optional<uint32_t>{0});
}

TEST_F(VncServer, EachStartHasANewPassword) {
  ASSERT_GT(start(), 0);
  const auto first = password();
  stop();
  ASSERT_GT(start(), 0);
  EXPECT_NE(password(), first);
}

} // namespace
