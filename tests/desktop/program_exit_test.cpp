// TrivondM7 as the user runs it, on a virtual X display against the key
// double: closing the window while a PIN check still waits for the key ends
// the program in order, within the shutdown bound, with exit code 0; so does
// closing it with wmclose, as the run command does.

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/desktop/service_double.hpp"
#include "tests/desktop/x_display.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/key_double.hpp"
#include "tests/support/test_actor_system.hpp"

using namespace std::chrono_literals;

namespace {

template <class Done>
bool poll_until(Done done) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The window of TrivondM7 on the display `x`, once it shows.
std::optional<std::string> shown_window(const XDisplay& x) {
  auto found = x.xdotool({"search", "--sync", "--onlyvisible", "--name", "^Trivond Authenticator"},
                         15s);
  if (!found)
    return std::nullopt;
  return found->substr(0, found->find('\n'));
}

// The program ends within the shutdown bound with exit code 0, after its
// orderly end has waited for its actors.
void expect_ended_in_order(ChildProcess& program) {
  auto status = program.wait(15s);
  ASSERT_TRUE(status) << "still running:\n" << program.output();
  EXPECT_TRUE(WIFEXITED(*status)) << program.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << program.output();
  const std::string& out = program.output();
  auto clean = out.find("clean...");
  ASSERT_NE(clean, std::string::npos) << out;
  EXPECT_NE(out.find("waiting all actors done.", clean), std::string::npos) << out;
}

TEST(ProgramExit, ClosingTheWindowWhileAPinCheckWaitsEndsWithExitCodeZero) {
  KeyAnswers answers;
  answers.has_access = true;
  KeyDouble key{test_actor_system(), answers};
  key.hold(KeyRequest::verify);
  ServiceDouble service{key};
  XDisplay x;

  // The program inherits the display and must use it: the test command may
  // export the offscreen platform.
  ChildProcess program{{TRIVOND_PATH}, {"QT_QPA_PLATFORM=xcb"}};
  const auto window = shown_window(x);
  ASSERT_TRUE(window) << program.output();

  // The login page's PIN field has the focus once the window has it.
  ASSERT_TRUE(x.xdotool({"windowfocus", "--sync", *window}, 10s));
  ASSERT_TRUE(x.xdotool({"type", "--delay", "20", "1234"}, 10s));
  ASSERT_TRUE(x.xdotool({"key", "Return"}, 10s));
  ASSERT_TRUE(poll_until([&] { return key.held() == 1; })) << program.output();
  EXPECT_EQ(key.requests(KeyRequest::verify), std::vector<std::string>{"1234"});

  ASSERT_TRUE(x.close_window(std::stoul(*window)));
  expect_ended_in_order(program);
  key.release();
}

TEST(ProgramExit, WmcloseEndsTheProgramInOrderAndReportsAWindowThatIsGone) {
  KeyDouble key{test_actor_system(), KeyAnswers{}};
  ServiceDouble service{key};
  XDisplay x;
  ChildProcess program{{TRIVOND_PATH}, {"QT_QPA_PLATFORM=xcb"}};
  const auto window = shown_window(x);
  ASSERT_TRUE(window) << program.output();

  const ProgramRun closed = run_to_end({{WMCLOSE_PATH, *window}}, {}, 10s);
  EXPECT_EQ(closed.exit_code, 0) << closed.output;
  expect_ended_in_order(program);

  const ProgramRun gone = run_to_end({{WMCLOSE_PATH, *window}}, {}, 10s);
  EXPECT_EQ(gone.exit_code, 1) << gone.output;
  const ProgramRun bad = run_to_end({{WMCLOSE_PATH, "not-a-window"}}, {}, 10s);
  EXPECT_EQ(bad.exit_code, 2) << bad.output;
}

} // namespace
