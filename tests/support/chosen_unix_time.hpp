#pragma once

#include <cstdint>

/// While it lives, the programs' wall clock (`unix_time_now`) in this process
/// stands still at a time the test has chosen, until the test moves it; then
/// it is the system's clock again. Codes, PIN set times and expiry that the
/// code under test computes in this process follow it.
class chosen_unix_time {
public:
  explicit chosen_unix_time(int64_t seconds);
  ~chosen_unix_time();
  chosen_unix_time(const chosen_unix_time&) = delete;
  chosen_unix_time& operator=(const chosen_unix_time&) = delete;

  void set(int64_t seconds);

  int64_t now() const {
    return now_;
  }

private:
  int64_t now_;
};
