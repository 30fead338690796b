/*
 * Starts the desktop program on the real X display and waits for its first code by counting the
 * lines its OTP page prints.
 */
#include "bench/support/desktop_process.hpp"

#include <utility>

std::unique_ptr<SpawnedProcess> start_desktop_on_display(std::vector<std::string> env) {
  SpawnedProcess::Options options;
  options.argv = {TRIVOND_M7};
  // Not the offscreen platform that the caller may have exported.
  env.insert(env.begin(), "QT_QPA_PLATFORM=xcb");
  options.env = std::move(env);
  return std::make_unique<SpawnedProcess>(std::move(options));
}

std::optional<SpawnedProcess::clock::time_point>
wait_for_first_code(SpawnedProcess& desktop, std::chrono::milliseconds limit) {
  return desktop.wait_for_line(code_set_line, limit, 2);
}
