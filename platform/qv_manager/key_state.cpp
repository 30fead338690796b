/*
 * Validates records before they are stored and lists the exported function names that injections
 * may target. It maps application numbers to their record lists and defines field-by-field
 * equality for every part of the key state. KeyCall's save uses these equality operators to decide
 * whether a call must write the file, so a field left out of them is never saved on its own. Empty
 * slots (empty names) are skipped by lookup but still hold positions in the lists.
 */
#include "platform/qv_manager/key_state.hpp"

#include <algorithm>
#include <tuple>

#include <nlohmann/json.hpp>

#include "platform/qv_interface/qv_interface.hpp"

namespace qvsim {

namespace {

/// Names are kept as JSON text, so they must be valid UTF-8.
bool is_utf8(const std::string& text) {
  // Dumping a string with the JSON library throws type_error on bytes that are not valid UTF-8;
  // the dump's result is discarded, and only whether it throws matters.
  try {
    (void) nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

} // namespace

// Checks run in a fixed order and the first failure is the answer, so a record with both an empty
// name and an empty secret reports the name.
std::string record_problem(const KeyRecord& record) {
  if (record.name.empty())
    return "the name is empty";
  // The limit counts bytes, not characters: 22 three-byte UTF-8 characters make 66 bytes and are
  // refused.
  if (record.name.size() > max_name_size)
    return "the name has " + std::to_string(record.name.size())
           + " bytes; at most 64 fit";
  // Checked on its own because a zero byte is valid UTF-8 and would pass the next test.
  if (record.name.find('\0') != std::string::npos)
    return "the name holds a zero byte";
  if (!is_utf8(record.name))
    return "the name is not valid UTF-8";
  // algorithm comes from a cast of a raw number in record_from_qv_otp, so values other than 1 and
  // 2 can reach here.
  if (record.algorithm != Algorithm::sha1 && record.algorithm != Algorithm::sha256)
    return "the algorithm is neither SHA1 nor SHA256";
  if (record.digits != 6 && record.digits != 8)
    return "the number of digits is neither 6 nor 8";
  if (record.secret.empty())
    return "the secret is empty";
  if (record.secret.size() > max_secret_size)
    return "the secret has " + std::to_string(record.secret.size())
           + " bytes; at most 64 fit";
  return {};
}

// The count 14 is in both this definition and the header's declaration, so the two change
// together.
const std::array<const char*, 14> function_names = {
  "QV_ListDevice",      "QV_GetDeviceInfo",   "QV_FIDO_SetPIN",
  "QV_FIDO_Reset",      "QV_FIDO_ChangePIN",  "QV_OTP_HasAccess",
  "QV_OTP_SetAccess",   "QV_OTP_Calculate",   "QV_OTP_List",
  "QV_OTP_Personalize", "QV_OTP_Delete",      "QV_ChangeProtocol",
  "QV_OTP_DeleteAccess", "QV_OTP_ChangeAccess",
};

bool is_function_name(const std::string& name) {
  // Exact, case-sensitive comparison against each known name.
  return std::any_of(function_names.begin(), function_names.end(),
                     [&](const char* known) { return name == known; });
}

// Applications are picked by their numeric constants; the null answer lets the record functions
// return qv_bad_argument.
std::vector<KeyRecord>* KeyState::records_of(uint32_t app) {
  if (app == qv_app_otp)
    return &otp_records;
  if (app == qv_app_policy)
    return &policy_records;
  return nullptr;
}

bool KeyState::locked() const {
  // The lockout applies only in hardware mode: with max_wrong_tries 8, a wrong_tries of 8 or more
  // locks the key, and a maximum of 0 locks a hardware-mode key at once.
  return hardware_mode && wrong_tries >= max_wrong_tries;
}

std::optional<size_t> find_record(const std::vector<KeyRecord>& records,
                                  const std::string& name) {
  // The scan runs in slot order, so of two records with the same name the lower index wins.
  for (size_t i = 0; i < records.size(); ++i)
    if (!is_empty_slot(records[i]) && records[i].name == name)
      return i;
  return std::nullopt;
}

bool operator==(const KeyRecord& a, const KeyRecord& b) {
  // All five fields are compared, the secret included.
  return std::tie(a.name, a.algorithm, a.digits, a.period, a.secret)
         == std::tie(b.name, b.algorithm, b.digits, b.period, b.secret);
}

bool operator==(const TouchSetting& a, const TouchSetting& b) {
  return std::tie(a.mode, a.delay_ms, a.timeout_ms, a.pending)
         == std::tie(b.mode, b.delay_ms, b.timeout_ms, b.pending);
}

bool operator==(const AccessCode& a, const AccessCode& b) {
  return std::tie(a.salt, a.hash, a.iterations)
         == std::tie(b.salt, b.hash, b.iterations);
}

bool operator==(const Injection& a, const Injection& b) {
  return std::tie(a.status, a.once, a.skip) == std::tie(b.status, b.once, b.skip);
}

bool operator==(const KeyState& a, const KeyState& b) {
  // Records and injections are compared through the operators above, via vector and map equality,
  // so order and keys both count.
  return std::tie(a.plugged, a.hardware_mode, a.access_code, a.wrong_tries,
                  a.max_wrong_tries, a.touch, a.otp_records, a.policy_records,
                  a.injections)
         == std::tie(b.plugged, b.hardware_mode, b.access_code, b.wrong_tries,
                     b.max_wrong_tries, b.touch, b.otp_records,
                     b.policy_records, b.injections);
}

} // namespace qvsim
