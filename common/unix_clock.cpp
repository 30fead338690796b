#include "common/unix_clock.hpp"

#include <atomic>
#include <ctime>
#include <limits>

namespace {

// The time a test has chosen, or `unset` for the system's clock. Read from
// any thread (the ticker, the key actor, the GUI thread).
constexpr int64_t unset = std::numeric_limits<int64_t>::min();
std::atomic<int64_t> chosen_time{unset};

} // namespace

int64_t unix_time_now() {
  const int64_t chosen = chosen_time.load(std::memory_order_relaxed);
  if (chosen != unset)
    return chosen;
  return static_cast<int64_t>(std::time(nullptr));
}

void set_unix_time_for_testing(std::optional<int64_t> seconds) {
  chosen_time.store(seconds.value_or(unset), std::memory_order_relaxed);
}
