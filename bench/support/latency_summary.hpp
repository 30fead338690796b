#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// What a series of round trips took.
struct LatencySummary {
  size_t count = 0;
  double median_us = 0;
  double p99_us = 0;
  /// Round trips per second of the whole series.
  double per_second = 0;
};

/// The summary of `latencies_ns` (one per round trip) done in `elapsed`.
/// The 99th percentile is the nearest-rank one.
LatencySummary summarize(std::vector<int64_t> latencies_ns,
                         std::chrono::nanoseconds elapsed);

/// "12.3" with `digits` decimals.
std::string fixed(double value, int digits = 1);

/// `value / reference` as "4.20x" (below 0.1 with three significant
/// digits, "0.00512x"); "-" when the reference is zero.
std::string ratio(double value, double reference);

/// A round trip that others are compared with: its name as the comparison
/// reads ("the echo") and its median.
struct RoundTripReference {
  std::string name;
  double median_us = 0;
};

/// "median 12.3 us, p99 45.6 us", then the median's ratio to each of
/// `references`: "; 4.20x the echo, 1.10x get-key-actor".
std::string round_trip_text(const LatencySummary& figures,
                            const std::vector<RoundTripReference>& references);

/// Throws std::runtime_error: a round trip of `what` failed.
[[noreturn]] void fail_round_trip(const std::string& what);

/// Times `count` calls of `round_trip` after `warm_up` untimed ones; a call
/// that answers false ends the series with an exception naming `what`.
template <class F>
LatencySummary time_round_trips(const std::string& what, size_t warm_up,
                                size_t count, F&& round_trip) {
  using clock = std::chrono::steady_clock;
  for (size_t i = 0; i < warm_up; ++i)
    if (!round_trip())
      fail_round_trip(what);
  std::vector<int64_t> latencies;
  latencies.reserve(count);
  auto first = clock::now();
  for (size_t i = 0; i < count; ++i) {
    auto begin = clock::now();
    if (!round_trip())
      fail_round_trip(what);
    latencies.push_back((clock::now() - begin).count());
  }
  return summarize(std::move(latencies), clock::now() - first);
}
