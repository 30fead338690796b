#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/spawned_process.hpp"

/// TrivondM7 in a window of the X display that $DISPLAY names, as users run
/// it, with `env` ("NAME=value") besides the benchmark's environment, its
/// output read line by line. It connects to the service at once and shows
/// its login page: sign_in (desktop_sign_in.hpp) opens the OTP page.
std::unique_ptr<SpawnedProcess> start_desktop_on_display(std::vector<std::string> env = {});

/// The line the OTP page prints whenever it has set its code display.
constexpr const char* code_set_line = "set done";

/// Waits at most `limit` for the desktop program's first code on screen;
/// the time the page showed it. Before the first code of a token the
/// ticker has the page clear the display (an empty code, also printing
/// `code_set_line`), so the first code is the second such line.
std::optional<SpawnedProcess::clock::time_point>
wait_for_first_code(SpawnedProcess& desktop, std::chrono::milliseconds limit);
