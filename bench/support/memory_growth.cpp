/*
 * Samples the anonymous resident memory of several processes on one shared time grid and fits a
 * growth rate to each process's samples. watch_memory_growth collects one series of (seconds since
 * start, KiB) points per pid, in the order of `pids`, and throws as soon as any process cannot be
 * read. It then turns each series into a MemoryGrowth through least_squares_slope, scaling the
 * slope from per second to per hour.
 */
#include "bench/support/memory_growth.hpp"

#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/resident_memory.hpp"

std::vector<MemoryGrowth> watch_memory_growth(const std::vector<pid_t>& pids,
                                              std::chrono::duration<double> window,
                                              std::chrono::duration<double> interval) {
  using clock = std::chrono::steady_clock;
  std::vector<std::vector<std::pair<double, double>>> series(pids.size());
  const auto begin = clock::now();
  // Samples on a fixed grid from the start, so that a slow read does not
  // shift the ones after it; the last sample is at the window's end.
  for (size_t n = 0;; ++n) {
    const auto due = begin + std::chrono::duration_cast<clock::duration>(interval * n);
    std::this_thread::sleep_until(due);
    const double at = std::chrono::duration<double>(clock::now() - begin).count();
    for (size_t i = 0; i < pids.size(); ++i) {
      auto kib = anonymous_resident_kib(pids[i]);
      if (!kib)
        throw std::runtime_error("process " + std::to_string(pids[i]) + " is gone");
      series[i].emplace_back(at, static_cast<double>(*kib));
    }
    // The loop always takes at least one sample. Example: with a window of 10 s and an interval of
    // 3 s, samples fall at 0, 3, 6 and 9 s; after the fourth, 3 * 4 = 12 > 10 stops the loop. A 9
    // s window also gives four samples.
    if (interval * (n + 1) > window)
      break;
  }
  std::vector<MemoryGrowth> result;
  for (const auto& points : series)
    result.push_back({points.front().second, points.back().second,
                      least_squares_slope(points) * 3600, points.size()});
  return result;
}

// Ordinary least squares, the covariance of x and y over the variance of x about their means.
// Example: (0,100), (1,102), (2,104) has means 1 and 102, covariance 4 and variance 2, so the
// slope is 2.
double least_squares_slope(const std::vector<std::pair<double, double>>& points) {
  if (points.empty())
    return 0;
  double mean_x = 0;
  double mean_y = 0;
  for (const auto& [x, y] : points) {
    mean_x += x;
    mean_y += y;
  }
  mean_x /= static_cast<double>(points.size());
  mean_y /= static_cast<double>(points.size());
  double covariance = 0;
  double variance = 0;
  for (const auto& [x, y] : points) {
    covariance += (x - mean_x) * (y - mean_y);
    variance += (x - mean_x) * (x - mean_x);
  }
  // Equal x values, including a single point, give a variance of 0; the slope is then 0 instead of
  // a division by zero.
  return variance > 0 ? covariance / variance : 0;
}
