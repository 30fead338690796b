#pragma once

#include <cstdint>
#include <optional>

/// The wall clock of both programs in Unix seconds: the time step of a code,
/// the time a PIN was set and its expiry all read "now" here, so that a test
/// can choose the time.
int64_t unix_time_now();

/// Tests only: from now on `unix_time_now` answers `seconds`, until it is
/// called again; an empty value returns to the system's clock.
void set_unix_time_for_testing(std::optional<int64_t> seconds);
