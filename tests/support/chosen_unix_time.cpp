/*
 * Pins the process's wall clock to a chosen second for the object's life and frees it again on
 * destruction.
 */
#include "tests/support/chosen_unix_time.hpp"

#include "common/unix_clock.hpp"

chosen_unix_time::chosen_unix_time(int64_t seconds) : now_(seconds) {
  set_unix_time_for_testing(seconds);
}

chosen_unix_time::~chosen_unix_time() {
  set_unix_time_for_testing(std::nullopt);
}

void chosen_unix_time::set(int64_t seconds) {
  now_ = seconds;
  set_unix_time_for_testing(seconds);
}
