// The record calls of the simulated key: list, calculate, personalise and
// delete.

#include <cstring>

#include "platform/qv_interface/qv_record.hpp"
#include "platform/qv_manager/access_code.hpp"
#include "platform/qv_manager/key_call.hpp"
#include "platform/qv_manager/local_time_text.hpp"
#include "platform/qv_manager/qv_manager.hpp"
#include "platform/qv_manager/record_codec.hpp"
#include "platform/qv_manager/totp.hpp"

using namespace qvsim;

/// Fills 20 slots with the records of application 240 or 1 in slot order,
/// the remaining slots zero. Secrets are never shown (zero payload).
uint32_t QV_OTP_List(uint32_t app, QV_OTP* records) {
  return run_call(__func__, [&](KeyCall& call) {
    const std::vector<KeyRecord>* stored = call.state().records_of(app);
    if (records == nullptr || stored == nullptr)
      return qv_bad_argument;
    for (size_t i = 0; i < qv_max_records; ++i) {
      if (i < stored->size() && !is_empty_slot((*stored)[i]))
        records[i] = listed_record((*stored)[i], app);
      else
        std::memset(&records[i], 0, sizeof(QV_OTP));
    }
    return qv_ok;
  });
}

/// The TOTP of the application-240 record named as `record`, at the local
/// time of `time_text`, written as digits and a zero byte (at most 9 bytes).
uint32_t QV_OTP_Calculate(QV_OTP record, uint8_t* time_text, uint32_t time_len,
                          uint8_t* output, uint32_t* output_len, uint8_t* code,
                          uint32_t code_len) {
  return run_call(__func__, [&](KeyCall& call) {
    if (output == nullptr || output_len == nullptr
        || !valid_code_argument(code, code_len))
      return qv_bad_argument;
    const auto time = parse_local_time_text(time_text, time_len);
    if (!time)
      return qv_bad_argument;
    const std::string name = record_name(record);
    if (!find_record(call.state().otp_records, name))
      return qv_record_not_found;
    if (const uint32_t status = guard_application(call.state(), qv_app_otp,
                                                  code_text(code, code_len));
        status != qv_ok)
      return status;
    if (const uint32_t status = call.await_touch(); status != qv_ok)
      return status;
    // The record may have gone while the key waited for the touch.
    const auto index = find_record(call.state().otp_records, name);
    if (!index)
      return qv_record_not_found;
    const std::string otp = totp(call.state().otp_records[*index], *time);
    std::memcpy(output, otp.data(), otp.size());
    output[otp.size()] = 0;
    *output_len = static_cast<uint32_t>(otp.size());
    return qv_ok;
  });
}

/// Writes the record to the application named in param1 (240 or 1),
/// replacing its first slot, after a touch. The flag is not used.
uint32_t QV_OTP_Personalize(QV_OTP record, uint8_t* code, uint32_t code_len,
                            uint8_t) {
  return run_call(__func__, [&](KeyCall& call) {
    const uint32_t app = record.param1;
    const auto stored = record_from_qv_otp(record);
    if (!valid_code_argument(code, code_len)
        || call.state().records_of(app) == nullptr || !stored)
      return qv_bad_argument;
    if (const uint32_t status = guard_application(call.state(), app,
                                                  code_text(code, code_len));
        status != qv_ok)
      return status;
    if (const uint32_t status = call.await_touch(); status != qv_ok)
      return status;
    std::vector<KeyRecord>& records = *call.state().records_of(app);
    if (records.empty())
      records.push_back(*stored);
    else
      records.front() = *stored;
    return qv_ok;
  });
}

/// Removes the first record of the application named in param1 (240 or 1)
/// whose name is that of `record`.
uint32_t QV_OTP_Delete(QV_OTP record, uint8_t* code, uint32_t code_len) {
  return run_call(__func__, [&](KeyCall& call) {
    const uint32_t app = record.param1;
    std::vector<KeyRecord>* records = call.state().records_of(app);
    const std::string name = record_name(record);
    if (!valid_code_argument(code, code_len) || records == nullptr || name.empty())
      return qv_bad_argument;
    if (const uint32_t status = guard_application(call.state(), app,
                                                  code_text(code, code_len));
        status != qv_ok)
      return status;
    const auto index = find_record(*records, name);
    if (!index)
      return qv_record_not_found;
    records->erase(records->begin() + static_cast<std::ptrdiff_t>(*index));
    return qv_ok;
  });
}
