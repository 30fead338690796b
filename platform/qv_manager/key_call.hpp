#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "platform/qv_interface/qv_interface.hpp"
#include "platform/qv_manager/key_state.hpp"
#include "platform/qv_manager/qv_manager_status.hpp"
#include "platform/qv_manager/state_file.hpp"

namespace qvsim {

/// The frame of one call of an exported function: the state file is locked
/// for the whole call (except while waiting for a touch), read at the start
/// and written at the end only when the call changed it. Faults of the
/// state file are reported on standard error.
class KeyCall {
public:
  explicit KeyCall(const char* function);

  /// Takes the lock and reads the state. Answers the status that ends the
  /// call at once: one injected for this function (a once-injection is
  /// used up; 0 too is returned without doing anything), qv_no_key when no
  /// key is plugged in, or qv_state_failure. nullopt: the call goes on.
  std::optional<uint32_t> begin();

  KeyState& state();

  /// Ends the call with `status`: writes the state if the call changed it
  /// and releases the lock. A failed write answers qv_state_failure.
  uint32_t finish(uint32_t status);

  /// Releases the lock, waits for a touch as the key's touch setting asks,
  /// then takes the lock again and re-reads the state. 0: touched, a key is
  /// still plugged in, and state() is fresh; else the status to return
  /// (qv_touch_timeout when no touch came in time).
  uint32_t await_touch();

private:
  /// Takes the lock and reads the state; on failure the lock is released.
  uint32_t lock_and_read();
  /// As lock_and_read, and a key must be plugged in.
  uint32_t lock_and_read_plugged();
  /// Writes the state now if it changed; the lock stays held.
  uint32_t save();
  uint32_t report(const std::string& message);

  const char* function_;
  StateFile file_;
  KeyState state_;
  /// The state as last read or written: the call changed the key when
  /// state_ differs from it.
  KeyState saved_state_;
};

/// Runs the body of an exported function so that no exception crosses the C
/// boundary: one becomes qv_state_failure with a line on standard error.
template <class Body>
uint32_t guarded(const char* function, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "QV_Manager: %s: %s\n", function, e.what());
  } catch (...) {
    std::fprintf(stderr, "QV_Manager: %s: unknown failure\n", function);
  }
  return qv_state_failure;
}

/// Runs an exported function: begins the call (injected status, no key,
/// state failure end it there), runs `body` with the call and finishes the
/// call with the status that `body` answers.
template <class Body>
uint32_t run_call(const char* function, Body&& body) noexcept {
  return guarded(function, [&] {
    KeyCall call(function);
    if (const auto status = call.begin())
      return *status;
    return call.finish(body(call));
  });
}

} // namespace qvsim
