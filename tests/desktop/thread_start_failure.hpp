#pragma once

#include <cstddef>

#include <sys/resource.h>

/// While it lives, no new thread can start in this process: new threads get
/// a stack larger than what the address-space limit leaves free, so no
/// stack kept from an ended thread fits and a new one cannot be mapped.
/// Keep its life short: only the code under test should run meanwhile.
class ThreadStartFailure {
public:
  ThreadStartFailure();
  ~ThreadStartFailure();

  ThreadStartFailure(const ThreadStartFailure&) = delete;
  ThreadStartFailure& operator=(const ThreadStartFailure&) = delete;

private:
  rlimit saved_limit_{};
  size_t saved_stack_size_ = 0;
};
