#pragma once

#include <string>
#include <vector>

// The modes of bench_client, the client process that the benchmarks start.
// Each answers the process's exit status.

/// Round trips of one request kind ("round-trips REQUEST [THREADS]",
/// THREADS: the scheduler threads of the client's actor system, CAF's
/// default when not given) or of the echo reference ("echo PORT"), timed in
/// step with the other clients: prints "ready" once connected and warmed
/// up, reads "START_NS SECONDS" from standard input (steady-clock
/// nanoseconds), sends from START_NS for SECONDS, then prints
/// "done COUNT END_NS" and one latency in nanoseconds per line.
int run_timed_round_trips(const std::vector<std::string>& args);

/// The requests that the desktop program sends before it shows its first
/// code, then "code <code>", and the end.
int run_first_code();

/// What the desktop program's ticker asks, without the program: the list
/// every second and a code at every new time step, until stopped.
int run_poll();
