/*
 * Turns per-round-trip latencies in nanoseconds into the median, the nearest-rank 99th percentile
 * and the rate, and formats these figures and their ratios as the text of the tables and the run
 * summary.
 */
#include "bench/support/latency_summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

// Rank is ceil(fraction·n), 1-based and at least 1: n = 2000 gives rank 1980, index 1979; n = 50
// gives rank 50, the largest value.
double at_rank(const std::vector<int64_t>& sorted, double fraction) {
  auto rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
  return static_cast<double>(sorted[std::max<size_t>(rank, 1) - 1]);
}

} // namespace

LatencySummary summarize(std::vector<int64_t> latencies_ns,
                         std::chrono::nanoseconds elapsed) {
  LatencySummary result;
  result.count = latencies_ns.size();
  // An empty series keeps every figure at zero.
  if (latencies_ns.empty())
    return result;
  std::sort(latencies_ns.begin(), latencies_ns.end());
  auto n = latencies_ns.size();
  // An even count averages the two middle values, indices 1 and 2 when n = 4.
  double median = n % 2 == 1 ? static_cast<double>(latencies_ns[n / 2])
                             : (static_cast<double>(latencies_ns[n / 2 - 1])
                                + static_cast<double>(latencies_ns[n / 2]))
                                 / 2;
  result.median_us = median / 1000;
  result.p99_us = at_rank(latencies_ns, 0.99) / 1000;
  // A zero duration leaves per_second at 0 instead of dividing by zero.
  if (elapsed.count() > 0)
    result.per_second = static_cast<double>(n) * 1e9
                        / static_cast<double>(elapsed.count());
  return result;
}

std::string fixed(double value, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.*f", digits, value);
  return buf;
}

std::string ratio(double value, double reference) {
  if (reference == 0)
    return "-";
  const double r = value / reference;
  // A ratio of 4.2 prints "4.20x", while 0.05 goes to %.3g and prints "0.05x".
  if (r >= 0.1 || r <= -0.1)
    return fixed(r, 2) + "x";
  // Small ratios keep three significant digits.
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.3gx", r);
  return buf;
}

std::string round_trip_text(const LatencySummary& figures,
                            const std::vector<RoundTripReference>& references) {
  std::string text = "median " + fixed(figures.median_us) + " us, p99 "
                     + fixed(figures.p99_us) + " us";
  for (size_t i = 0; i < references.size(); ++i)
    text += (i == 0 ? "; " : ", ") + ratio(figures.median_us, references[i].median_us)
            + " " + references[i].name;
  return text;
}

void fail_round_trip(const std::string& what) {
  throw std::runtime_error(what + ": a round trip failed");
}
