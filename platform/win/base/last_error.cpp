/*
 * Keeps a per-thread last-error value behind GetLastError and SetLastError.
 */
#include "win/base/last_error.hpp"

namespace {

thread_local DWORD last_error = 0;

} // namespace

DWORD GetLastError() {
  return last_error;
}

void SetLastError(DWORD error) {
  last_error = error;
}
