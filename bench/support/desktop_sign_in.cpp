#include "bench/support/desktop_sign_in.hpp"

#include <sstream>
#include <thread>
#include <vector>

#include "tests/desktop/x_display.hpp"

std::optional<SignIn> sign_in(const XDisplay& display, SpawnedProcess& desktop,
                              const std::string& pin,
                              std::chrono::milliseconds limit) {
  // Another TrivondM7 may show a window on the same display: only this
  // process's window is taken (--all: its pid and the title, where xdotool
  // takes either by default). Looked for every few milliseconds rather than
  // with xdotool's own --sync, which looks only twice a second: the time the
  // window showed is one of the figures.
  const std::vector<std::string> search{"search", "--all", "--onlyvisible", "--pid",
                                        std::to_string(desktop.pid()), "--name",
                                        "^Trivond Authenticator"};
  const auto deadline = SpawnedProcess::clock::now() + limit;
  std::optional<std::string> found;
  while (!(found = display.xdotool(search, limit))) {
    if (SpawnedProcess::clock::now() > deadline)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  SignIn result;
  result.window_shown = SpawnedProcess::clock::now();
  std::string window;
  std::istringstream{*found} >> window;
  if (window.empty())
    return std::nullopt;
  // Keys that come before the page has put the focus into its PIN field
  // are lost: the PIN is typed again into the cleared field until the page
  // answers, at most until `limit`.
  const auto answer_limit = std::chrono::milliseconds(2000);
  while (SpawnedProcess::clock::now() < deadline) {
    if (!display.xdotool({"windowfocus", "--sync", window}, limit)
        || !display.xdotool({"key", "ctrl+a", "BackSpace"}, limit)
        || !display.xdotool({"type", "--delay", "20", pin}, limit)
        || !display.xdotool({"key", "Return"}, limit))
      return std::nullopt;
    if (auto accepted = desktop.wait_for_line("PIN OK", answer_limit)) {
      result.accepted = *accepted;
      return result;
    }
  }
  return std::nullopt;
}
