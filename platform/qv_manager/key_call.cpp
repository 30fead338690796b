/*
 * Brackets each exported call with the state file's lock. begin locks the file, reads the key
 * state, and checks injected statuses and whether a key is plugged in. The body then works on
 * state(), and finish writes the state only if it differs from the copy taken at read time, then
 * releases the lock. await_touch is the one step that drops the lock mid-call, so other processes
 * can change the file meanwhile; it re-reads the state afterwards, which is why callers look
 * records up again after it. Faults of the file go to standard error and become qv_state_failure.
 */
#include "platform/qv_manager/key_call.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/qv_interface/qv_interface.hpp"

namespace qvsim {

namespace {

/// How often a call waiting for a touch looks for one.
constexpr std::chrono::milliseconds touch_poll{20};

} // namespace

// The state path is computed once, when the call is made, so an environment change during the call
// does not move it.
KeyCall::KeyCall(const char* function)
  : function_(function), file_(state_file_path()) {}

KeyState& KeyCall::state() {
  return state_;
}

uint32_t KeyCall::report(const std::string& message) {
  std::fprintf(stderr, "QV_Manager: %s: %s\n", function_, message.c_str());
  return qv_state_failure;
}

uint32_t KeyCall::lock_and_read() {
  std::string error;
  // The directory is not created here: a missing directory means no key has been set up, and that
  // is answered as qv_no_key rather than as a failure.
  switch (file_.lock(false, error)) {
    case LockResult::locked:
      break;
    case LockResult::no_directory:
      return qv_no_key;
    case LockResult::failed:
      return report(error);
  }
  switch (file_.read(state_, error)) {
    case ReadResult::ok:
      // save compares against this copy; without it every call would rewrite the file.
      saved_state_ = state_;
      return qv_ok;
    case ReadResult::absent:
      // Each failing path releases the lock, so a caller that gets a non-zero status holds
      // nothing.
      file_.unlock();
      return qv_no_key;
    case ReadResult::unreadable:
      file_.unlock();
      return report(error);
  }
  // Only reached for a result value outside the cases above.
  return qv_state_failure;
}

uint32_t KeyCall::lock_and_read_plugged() {
  if (const uint32_t status = lock_and_read(); status != qv_ok)
    return status;
  if (!state_.plugged) {
    file_.unlock();
    return qv_no_key;
  }
  return qv_ok;
}

std::optional<uint32_t> KeyCall::begin() {
  if (const uint32_t status = lock_and_read(); status != qv_ok)
    return status;
  // Injections are looked up by exported function name. Example: with skip 1, the first call
  // counts skip down to 0 and runs as usual, and finish saves the decrement. The second call
  // answers the status and, if once is set, erases the entry.
  if (auto it = state_.injections.find(function_);
      it != state_.injections.end() && it->second.skip > 0) {
    --it->second.skip;
  } else if (it != state_.injections.end()) {
    const uint32_t injected = it->second.status;
    if (it->second.once)
      state_.injections.erase(it);
    // finish saves the decremented or erased injection before answering, so an injected 0 also
    // ends the call without running the body.
    return finish(injected);
  }
  // This is checked after injections, so an injection still answers while the key is unplugged.
  if (!state_.plugged)
    return finish(qv_no_key);
  return std::nullopt;
}

uint32_t KeyCall::save() {
  // When nothing changed, the write is skipped, so read-only calls leave the file untouched.
  if (state_ == saved_state_)
    return qv_ok;
  std::string error;
  if (!file_.write(state_, error))
    return report(error);
  saved_state_ = state_;
  return qv_ok;
}

uint32_t KeyCall::finish(uint32_t status) {
  // After a failed wait the lock is already released and nothing is left
  // to write.
  const uint32_t saved = file_.locked() ? save() : qv_ok;
  file_.unlock();
  // A failed write outranks the body's status, since otherwise the caller would not learn that the
  // change was lost.
  return saved != qv_ok ? saved : status;
}

uint32_t KeyCall::await_touch() {
  // The setting is copied before unlocking: each poll overwrites state_, but the wait keeps the
  // setting read at the start.
  const TouchSetting touch = state_.touch;
  // Changes made so far are written before the lock is dropped, so other processes see them during
  // the wait.
  const uint32_t saved = save();
  file_.unlock();
  if (saved != qv_ok)
    return saved;
  const auto timeout = std::chrono::milliseconds(touch.timeout_ms);
  switch (touch.mode) {
    case TouchMode::immediate:
      break;
    case TouchMode::delay:
      std::this_thread::sleep_for(std::chrono::milliseconds(touch.delay_ms));
      break;
    case TouchMode::never:
      std::this_thread::sleep_for(timeout);
      // The never mode always waits the full timeout and then fails without re-reading.
      return qv_touch_timeout;
    case TouchMode::wait: {
      const auto deadline = std::chrono::steady_clock::now() + timeout;
      for (;;) {
        // Each poll retakes the lock and re-reads the file, so a touch recorded by another process
        // is seen; an unplugged key ends the wait with qv_no_key.
        if (const uint32_t status = lock_and_read_plugged(); status != qv_ok)
          return status;
        if (state_.touch.pending > 0) {
          // One pending touch is used up and saved while the lock is held; on success the lock
          // stays held for the rest of the call.
          --state_.touch.pending;
          const uint32_t status = save();
          if (status != qv_ok)
            file_.unlock();
          return status;
        }
        file_.unlock();
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
          return qv_touch_timeout;
        // Sleeps 20 ms or the time left, whichever is less; a 15000 ms timeout gives about 750
        // polls.
        std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(touch_poll, deadline - now));
      }
    }
  }
  // The immediate and delay modes end here: the state is re-read under the lock, so the body sees
  // changes made during the delay.
  return lock_and_read_plugged();
}

} // namespace qvsim
