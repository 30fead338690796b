#pragma once

#include <string>

#include "platform/qv_interface/pin_policy.hpp"
#include "platform/qv_manager/key_state.hpp"
#include "tests/support/temp_dir.hpp"

/// The state in the key's state file at `path`, read under its lock.
qvsim::KeyState read_key_state(const std::string& path);

/// A simulated key of the test's own: QV_KEY_STATE points to a state file
/// in a temporary directory, removed with the object.
class SimulatedKey {
public:
  SimulatedKey();
  ~SimulatedKey();

  SimulatedKey(const SimulatedKey&) = delete;
  SimulatedKey& operator=(const SimulatedKey&) = delete;

  const std::string& path() const {
    return path_;
  }

  /// "QV_KEY_STATE=<path>", for programs the test starts.
  std::string environment() const;

  void put(const qvsim::KeyState& state);
  qvsim::KeyState get();

  /// Stores `policy` as the key's policy record, as the service writes it.
  void put_policy(const PinPolicy& policy);
  /// The policy record on the key as the service would decode it.
  PinPolicy policy();

  /// A key with the named records of application 240 (SHA1, 6 digits, the
  /// period given), plugged in, in software mode, touch immediate.
  static qvsim::KeyState with_records(
    std::initializer_list<std::pair<std::string, uint32_t>> records);

private:
  TempDir dir_{"simulated-key."};
  std::string path_;
};

/// A policy record with every rule at its loosest and no code set.
PinPolicy open_policy();
