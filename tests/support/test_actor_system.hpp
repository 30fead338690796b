#pragma once

#include <chrono>

#include <caf/actor_system.hpp>

/// The test process's one actor system over `common_config`, with the shared
/// types registered, made on first use and kept until
/// `end_test_actor_system`.
caf::actor_system& test_actor_system();

/// Ends the test process's actor system in order, when there is one (made by
/// `test_actor_system` or set in `common_actor_system` by a test program's
/// own main): waits, at most `limit`, for its actors to end, then destroys
/// it, which stops and joins its threads. Call it once, after the last test,
/// while nothing holds an actor of it any more: afterwards no thread of CAF
/// runs while the process exits (static destruction, exit handlers).
///
/// Actors still running at the bound are a fault of the tests: the process
/// then says so on standard error and ends at once with exit code 1, without
/// destroying what the running threads may still use.
void end_test_actor_system(std::chrono::seconds limit = std::chrono::seconds{30});
