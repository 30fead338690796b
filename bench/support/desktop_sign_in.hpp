#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "bench/support/spawned_process.hpp"

class XDisplay;

/// The two moments of a sign-in.
struct SignIn {
  /// The program's window showed (its login page).
  SpawnedProcess::clock::time_point window_shown;
  /// The program accepted the PIN ("PIN OK").
  SpawnedProcess::clock::time_point accepted;
};

/// Signs TrivondM7, started on `display` (start_desktop_on_display), in with
/// `pin` as a user does: waits for its window, gives it the input focus,
/// types the PIN into its login page and presses Enter. Nothing when the
/// window did not show or the program did not accept the PIN within `limit`
/// each. Needs the executable to link the tests' XDisplay
/// (tests/desktop/x_display.cpp).
std::optional<SignIn> sign_in(const XDisplay& display, SpawnedProcess& desktop,
                              const std::string& pin,
                              std::chrono::milliseconds limit);
