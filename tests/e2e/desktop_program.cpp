/*
 * Starts the program under test on the virtual screen with the xcb platform forced. It waits up to
 * 15 s for the window titled "Trivond Authenticator", then focuses it; if no window appears, the
 * error carries everything the program wrote. wait_for_line scans the program's output against a
 * single deadline, and close sends the window a close request and waits for the process to exit.
 */
#include "tests/e2e/desktop_program.hpp"

#include <stdexcept>
#include <utility>

using namespace std::chrono_literals;

namespace {

// The test command may export Qt's offscreen platform: this program must use
// the display.
std::vector<std::string> on_the_display(std::vector<std::string> env) {
  env.insert(env.begin(), "QT_QPA_PLATFORM=xcb");
  return env;
}

} // namespace

DesktopProgram::DesktopProgram(const VirtualScreen& screen, std::vector<std::string> env)
  : screen_(screen), process_({TRIVOND_PATH}, on_the_display(std::move(env))) {
  process_.close_stdin();
  try {
    window_ = screen_.wait_for_window("Trivond Authenticator", 15s);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string{e.what()} + "; TrivondM7 wrote:\n" + process_.output());
  }
  screen_.focus(window_);
}

bool DesktopProgram::wait_for_line(const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Each read gets only what is left of the deadline: with a limit of 10 s and a first line after
  // 3 s, the next read may wait 7 s at most.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    auto line = process_.read_line(left);
    // This is reached when no line arrives in time, or when the output ends, before the text is
    // found.
    if (!line)
      return false;
    if (line->find(text) != std::string::npos)
      return true;
  }
}

std::string DesktopProgram::output() const {
  return process_.output();
}

std::optional<int> DesktopProgram::close(std::chrono::milliseconds limit) {
  screen_.close(window_);
  return process_.wait(limit);
}
