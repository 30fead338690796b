#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bench/support/latency_summary.hpp"

/// Starts `clients` bench_client processes with `args` ("round-trips
/// get-otp", "echo PORT"), waits until all are connected and warmed up,
/// lets them send round trips together for `seconds`, and sums up all their
/// round trips; the throughput is that of all clients together. Throws
/// std::runtime_error when a client fails.
LatencySummary run_fleet(const std::vector<std::string>& args, size_t clients,
                         double seconds);
