#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qvsim {

enum class Algorithm : uint32_t { sha1 = 1, sha256 = 2 };

/// One record slot of an application on the key.
struct KeyRecord {
  std::string name;
  Algorithm algorithm = Algorithm::sha1;
  uint32_t digits = 6;
  /// Seconds per time step; 0 makes every code use counter 0.
  uint32_t period = 30;
  std::string secret;
};

constexpr size_t max_name_size = 64;
constexpr size_t max_secret_size = 64;
constexpr size_t max_access_code_size = 64;

/// A slot that holds no record: its name is empty. The key lists it as a
/// zero-filled record; nothing finds it by name.
inline bool is_empty_slot(const KeyRecord& record) {
  return record.name.empty();
}

/// Why `record` cannot be stored on the key, or an empty text when it can.
std::string record_problem(const KeyRecord& record);

enum class TouchMode { immediate, delay, wait, never };

struct TouchSetting {
  TouchMode mode = TouchMode::immediate;
  /// Wait of the delay mode.
  uint32_t delay_ms = 0;
  /// How long the wait and never modes wait before giving up.
  uint32_t timeout_ms = 15000;
  /// Touches given through the admin tool that no call has used yet.
  uint32_t pending = 0;
};

/// The access code of application 240, kept only as a salted PBKDF2 hash.
struct AccessCode {
  std::string salt;
  std::string hash;
  uint32_t iterations = 0;
};

/// A status that a function returns instead of doing its work.
struct Injection {
  uint32_t status = 0;
  /// Removed after the call that it answers.
  bool once = true;
  /// Calls of the function that go on as usual before the status is
  /// answered, one counted off per call: a fault of the second listing
  /// of a request, say.
  uint32_t skip = 0;
};

/// The names of the fourteen exported functions.
extern const std::array<const char*, 14> function_names;
bool is_function_name(const std::string& name);

/// Everything that the simulated key holds.
struct KeyState {
  bool plugged = true;
  /// The key supports access codes (hardware mode).
  bool hardware_mode = false;
  std::optional<AccessCode> access_code;
  uint32_t wrong_tries = 0;
  uint32_t max_wrong_tries = 8;
  TouchSetting touch;
  /// Application 240.
  std::vector<KeyRecord> otp_records;
  /// Application 1, where the PIN-policy pseudo record lives.
  std::vector<KeyRecord> policy_records;
  /// By exported function name.
  std::map<std::string, Injection> injections;

  /// The records of application 240 or 1; nullptr for any other number.
  std::vector<KeyRecord>* records_of(uint32_t app);
  /// Refuses access calls and the calculation until plugged in again.
  bool locked() const;
};

/// Equal when every field is equal: what a call compares to see whether it
/// changed the key and must write it. A field added to one of these structs
/// belongs in its comparison too, or a call that changes only that field
/// would not be saved.
bool operator==(const KeyRecord& a, const KeyRecord& b);
bool operator==(const TouchSetting& a, const TouchSetting& b);
bool operator==(const AccessCode& a, const AccessCode& b);
bool operator==(const Injection& a, const Injection& b);
bool operator==(const KeyState& a, const KeyState& b);
inline bool operator!=(const KeyState& a, const KeyState& b) {
  return !(a == b);
}

/// Index of the first record named `name`, if any; empty slots are passed
/// over.
std::optional<size_t> find_record(const std::vector<KeyRecord>& records,
                                  const std::string& name);

} // namespace qvsim
