#pragma once

#include <chrono>

/// The bound that both programs use at shutdown.
constexpr std::chrono::seconds wait_all_actors_limit{10};

/// Waits, at most `limit`, for every actor of `common_actor_system` to end.
/// On time-out the waiter thread is left to finish alone.
void wait_all_actors(std::chrono::milliseconds limit = wait_all_actors_limit);
