/*
 * Backs a simulated key with a state file in a temporary directory, which QV_KEY_STATE names while
 * the object lives; reads and writes go through the state file's lock, and the policy helpers keep
 * the policy as the name of a single policy record.
 */
#include "tests/support/simulated_key.hpp"

#include <cstdlib>
#include <stdexcept>

#include "platform/qv_interface/qv_record.hpp"
#include "platform/qv_manager/state_file.hpp"
#include "service/key/base64.hpp"

// dir_ is declared before path_, so the directory exists when path_ is built from it; setenv
// overwrites any QV_KEY_STATE already set.
SimulatedKey::SimulatedKey() : path_(dir_.file("key.json")) {
  setenv("QV_KEY_STATE", path_.c_str(), 1);
}

SimulatedKey::~SimulatedKey() {
  unsetenv("QV_KEY_STATE");
}

std::string SimulatedKey::environment() const {
  return "QV_KEY_STATE=" + path_;
}

void SimulatedKey::put(const qvsim::KeyState& state) {
  qvsim::StateFile file{path_};
  std::string error;
  if (file.lock(true, error) != qvsim::LockResult::locked
      || !file.write(state, error))
    throw std::runtime_error("cannot write the key state: " + error);
}

qvsim::KeyState read_key_state(const std::string& path) {
  qvsim::StateFile file{path};
  std::string error;
  qvsim::KeyState state;
  if (file.lock(true, error) != qvsim::LockResult::locked
      || file.read(state, error) != qvsim::ReadResult::ok)
    throw std::runtime_error("cannot read the key state: " + error);
  return state;
}

qvsim::KeyState SimulatedKey::get() {
  return read_key_state(path_);
}

// Replaces any policy records with exactly one, whose name carries the encoded policy; the rest of
// the state stays as it was read.
void SimulatedKey::put_policy(const PinPolicy& policy) {
  auto state = get();
  qvsim::KeyRecord record;
  record.name = record_name(make_pin_policy_record(policy));
  record.secret = "90617253";
  state.policy_records.assign(1, record);
  put(state);
}

// Returns a default PinPolicy when there is no policy record, when its name is not valid base64,
// or when its bytes do not decode.
PinPolicy SimulatedKey::policy() {
  auto state = get();
  if (state.policy_records.empty())
    return PinPolicy{};
  auto bytes = base64_decode(state.policy_records[0].name);
  if (!bytes)
    return PinPolicy{};
  return pin_policy_from_bytes(*bytes).value_or(PinPolicy{});
}

qvsim::KeyState SimulatedKey::with_records(
  std::initializer_list<std::pair<std::string, uint32_t>> records) {
  qvsim::KeyState state;
  for (const auto& [name, period] : records) {
    qvsim::KeyRecord record;
    record.name = name;
    record.period = period;
    record.secret = "12345678901234567890";
    state.otp_records.push_back(record);
  }
  return state;
}

PinPolicy open_policy() {
  PinPolicy policy;
  policy.initialized = 1;
  policy.expire_days = 90;
  policy.max_sequential = 64;
  policy.max_repeat = 64;
  return policy;
}
