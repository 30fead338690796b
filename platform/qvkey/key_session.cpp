/*
 * Runs each command's read or read-modify-write of the key state in one locked session. Each entry
 * point opens the state file, takes its lock through open_key, checks that the key is present (and
 * plugged, if needed), then applies the change and writes the result. The lock is held until the
 * StateFile is destroyed at the end of the call, so a change made by another process cannot come
 * between the read and the write.
 */
#include "platform/qvkey/key_session.hpp"

#include "platform/qv_manager/state_file.hpp"
#include "platform/qvkey/cli_error.hpp"

using namespace qvsim;

namespace {

/// Locks the state file and reads it; true when there is a state.
bool open_key(StateFile& file, KeyState& state, bool create) {
  // Without `create`, a missing directory means no key rather than an error.
  std::string error;
  switch (file.lock(create, error)) {
    case LockResult::locked:
      break;
    case LockResult::no_directory:
      return false;
    case LockResult::failed:
      throw RuntimeFailure(error);
  }
  switch (file.read(state, error)) {
    case ReadResult::ok:
      return true;
    case ReadResult::absent:
      return false;
    case ReadResult::unreadable:
      break;
  }
  // An unreadable file is reported and never overwritten, even by create_or_update_key.
  throw RuntimeFailure(error);
}

void check_need(const StateFile& file, bool present, const KeyState& state,
                KeyNeed need) {
  if (!present)
    throw RuntimeFailure("no simulated key at " + file.path()
                         + "; run 'qvkey plug' or 'qvkey demo' first");
  if (need == KeyNeed::plugged && !state.plugged)
    throw RuntimeFailure("the key is unplugged; run 'qvkey plug' first");
}

void write_key(const StateFile& file, const KeyState& state) {
  std::string error;
  if (!file.write(state, error))
    throw RuntimeFailure(error);
}

} // namespace

KeyState read_key(KeyNeed need) {
  StateFile file(state_file_path());
  KeyState state;
  // The check runs while the lock is held; a missing key or an unplugged key (when required)
  // throws before any change is made.
  check_need(file, open_key(file, state, false), state, need);
  return state;
}

void update_key(KeyNeed need, const std::function<void(KeyState&)>& change) {
  StateFile file(state_file_path());
  KeyState state;
  check_need(file, open_key(file, state, false), state, need);
  change(state);
  write_key(file, state);
}

void create_or_update_key(const std::function<void(KeyState&)>& change) {
  StateFile file(state_file_path());
  KeyState state;
  // A missing file starts from default state; the lambda then sets what it needs before the first
  // write.
  if (!open_key(file, state, true))
    state = KeyState{};
  change(state);
  write_key(file, state);
}
