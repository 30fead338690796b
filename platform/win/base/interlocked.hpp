#pragma once

#include "win/base/types.hpp"

/// Atomically stores value in *target and returns the previous value.
inline DWORD InterlockedExchange(volatile DWORD* target, DWORD value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
