/*
 * Converts between stored key records and the interface's QV_OTP structure. A listing fills every
 * field but the secret, and reading rejects a secret length that overruns the payload before any
 * other record check runs.
 */
#include "platform/qv_manager/record_codec.hpp"

#include <cstring>

#include "platform/qv_interface/qv_record.hpp"

namespace qvsim {

QV_OTP listed_record(const KeyRecord& record, uint32_t app) {
  QV_OTP otp;
  // Zeroing the whole struct clears padding and the unused name and payload bytes, so no earlier
  // memory appears in the listing.
  std::memset(&otp, 0, sizeof(otp));
  otp.param1 = app;
  otp.param2 = static_cast<uint32_t>(record.secret.size());
  otp.param3 = static_cast<uint32_t>(record.algorithm);
  otp.param4 = record.digits;
  otp.period = record.period;
  std::memcpy(otp.name, record.name.data(), record.name.size());
  return otp;
}

std::optional<KeyRecord> record_from_qv_otp(const QV_OTP& otp) {
  // The length is checked against the payload's size before assign reads that many bytes from it.
  if (otp.param2 == 0 || otp.param2 > sizeof(otp.payload))
    return std::nullopt;
  KeyRecord record;
  record.name = record_name(otp);
  record.algorithm = static_cast<Algorithm>(otp.param3);
  record.digits = otp.param4;
  record.period = otp.period;
  record.secret.assign(reinterpret_cast<const char*>(otp.payload), otp.param2);
  if (!record_problem(record).empty())
    return std::nullopt;
  return record;
}

} // namespace qvsim
