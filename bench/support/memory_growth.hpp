#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <sys/types.h>

/// How one process's anonymous resident memory went over a window.
struct MemoryGrowth {
  double first_kib = 0;
  double last_kib = 0;
  /// The least-squares slope of all samples over their times, per hour: a
  /// leak of a steady rate shows as that rate, and the single steps of an
  /// allocator taking or returning memory weigh little against it.
  double kib_per_hour = 0;
  size_t samples = 0;
};

/// Samples the RssAnon of each of `pids` together, every `interval` for
/// `window`, and fits each process's line. Throws std::runtime_error when a
/// process goes away.
std::vector<MemoryGrowth> watch_memory_growth(const std::vector<pid_t>& pids,
                                              std::chrono::duration<double> window,
                                              std::chrono::duration<double> interval);

/// The least-squares slope of the points (x, y); 0 for fewer than two
/// distinct x.
double least_squares_slope(const std::vector<std::pair<double, double>>& points);
