// The access-code calls of the simulated key, for application 240. In
// software mode every one of them answers qv_access_not_supported.

#include "platform/qv_manager/access_code.hpp"
#include "platform/qv_manager/key_call.hpp"
#include "platform/qv_manager/qv_manager.hpp"

using namespace qvsim;

/// Writes 1 to has_code when a code is set, else 0.
uint32_t QV_OTP_HasAccess(uint32_t app, uint8_t* has_code) {
  return run_call(__func__, [&](KeyCall& call) {
    const KeyState& state = call.state();
    if (!state.hardware_mode)
      return qv_access_not_supported;
    if (app != qv_app_otp || has_code == nullptr)
      return qv_bad_argument;
    if (state.locked())
      return qv_key_locked;
    *has_code = state.access_code ? 1 : 0;
    return qv_ok;
  });
}

/// Sets the first code (1 to 64 bytes); refused while a code is set.
uint32_t QV_OTP_SetAccess(uint32_t app, uint8_t* code, uint32_t code_len) {
  return run_call(__func__, [&](KeyCall& call) {
    KeyState& state = call.state();
    if (!state.hardware_mode)
      return qv_access_not_supported;
    if (app != qv_app_otp || !valid_new_code(code, code_len))
      return qv_bad_argument;
    if (state.locked())
      return qv_key_locked;
    if (state.access_code)
      return qv_access_code_set;
    state.access_code = make_access_code(code_text(code, code_len));
    state.wrong_tries = 0;
    return qv_ok;
  });
}

/// Replaces the code when the old one is right. Old and new code alike
/// only verify the code. A wrong old code is counted as a wrong try, except
/// for the service's mode probe (the probe code as both codes), which runs
/// before every request and must not lock the key. A missing old code is
/// refused without counting.
uint32_t QV_OTP_ChangeAccess(uint32_t app, uint8_t* old_code, uint32_t old_len,
                             uint8_t* new_code, uint32_t new_len) {
  return run_call(__func__, [&](KeyCall& call) {
    KeyState& state = call.state();
    if (!state.hardware_mode)
      return qv_access_not_supported;
    if (app != qv_app_otp || !valid_code_argument(old_code, old_len)
        || !valid_code_argument(new_code, new_len))
      return qv_bad_argument;
    const std::string old_text = code_text(old_code, old_len);
    const std::string new_text = code_text(new_code, new_len);
    const bool verification = old_text == new_text;
    if (!verification && !valid_new_code(new_code, new_len))
      return qv_bad_argument;
    if (state.locked())
      return qv_key_locked;
    if (!state.access_code)
      return qv_no_access_code;
    const bool probe = verification && old_text == mode_probe_code;
    if (const uint32_t status = check_access_code(state, old_text, !probe);
        status != qv_ok)
      return status;
    if (!verification)
      state.access_code = make_access_code(new_text);
    return qv_ok;
  });
}

/// Removes the code when the given code is right (wrong ones are counted,
/// missing ones refused without counting).
uint32_t QV_OTP_DeleteAccess(uint32_t app, uint8_t* code, uint32_t code_len) {
  return run_call(__func__, [&](KeyCall& call) {
    KeyState& state = call.state();
    if (!state.hardware_mode)
      return qv_access_not_supported;
    if (app != qv_app_otp || !valid_code_argument(code, code_len))
      return qv_bad_argument;
    if (state.locked())
      return qv_key_locked;
    if (!state.access_code)
      return qv_no_access_code;
    if (const uint32_t status = check_access_code(state, code_text(code, code_len), true);
        status != qv_ok)
      return status;
    state.access_code.reset();
    return qv_ok;
  });
}
