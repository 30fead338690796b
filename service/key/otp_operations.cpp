// Listing the key's OTP records and having the key compute a code.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include <caf/error.hpp>
#include <spdlog/spdlog.h>

#include "common/errors.hpp"
#include "platform/qv_interface/qv_record.hpp"
#include "service/key/format_time.hpp"
#include "service/key/vendor_lib.hpp"

namespace {

using record_array = std::array<QV_OTP, qv_max_records>;

// The device check and the listing of the OTP application that both
// operations start with; the records, or the error to answer.
caf::expected<record_array> list_records(VendorLib& lib) {
  if (!lib.get_device()) {
    spdlog::error("Failed to get the device.");
    return caf::make_error(fido_error::no_device);
  }
  record_array records{};
  if (lib.QV_OTP_List(qv_app_otp, records.data()) != qv_ok) {
    spdlog::error("Failed to list OTP from the device.");
    return caf::make_error(fido_error::list_otp_failed);
  }
  if (record_name(records[0]).empty()) {
    spdlog::error("The device doesn't have a OTP token.");
    return caf::make_error(fido_error::no_otp_token);
  }
  return records;
}

// The code is a secret: logs show only how long it is.
std::string masked(const std::string& otp) {
  return std::string(otp.size(), '*');
}

} // namespace

caf::expected<OtpTokenInfoList> VendorLib::list_otp() {
  auto records = list_records(*this);
  if (!records)
    return records.error();
  OtpTokenInfoList result;
  for (const auto& record : *records)
    if (!record_name(record).empty())
      result.push_back(OtpTokenInfo{record_name(record), record.period});
  return result;
}

caf::expected<std::string> VendorLib::get_otp(int64_t time,
                                              const std::string& name,
                                              const std::string& code,
                                              const OtpAccessCheck& may_compute) {
  // The key always receives a 19-character time; a time that has none is
  // refused before the key is asked anything.
  auto time_text = format_local_time(time);
  if (!time_text)
    return make_general_error("Failed to convert time " + std::to_string(time)
                              + " to local time.");
  auto records = list_records(*this);
  if (!records)
    return records.error();
  if (auto refused = may_compute(*this))
    return refused;
  auto found = std::find_if(records->begin(), records->end(),
                            [&](const QV_OTP& record) {
                              return record_name(record) == name;
                            });
  if (found == records->end())
    return make_general_error("No OTP token named " + name);
  spdlog::info("index is: {}", found - records->begin());
  std::array<uint8_t, qv_otp_output_size> time_buf{};
  std::memcpy(time_buf.data(), time_text->data(), time_text->size());
  spdlog::info("[get_otp] time={}", *time_text);
  std::array<uint8_t, qv_otp_output_size> output{};
  uint32_t output_len = 0;
  std::string code_copy = code;
  auto* code_ptr = code_copy.empty()
                     ? nullptr
                     : reinterpret_cast<uint8_t*>(code_copy.data());
  auto status = QV_OTP_Calculate(*found, time_buf.data(), 19, output.data(),
                                 &output_len, code_ptr,
                                 static_cast<uint32_t>(code_copy.size()));
  if (status == qv_touch_timeout) {
    spdlog::error("Token timed out.");
    return caf::make_error(fido_error::touch_timeout);
  }
  // A success that wrote no code is no code: it fails as other statuses do.
  std::string otp{output.begin(), std::find(output.begin(), output.end(), 0)};
  if (status != qv_ok || otp.empty()) {
    spdlog::error("Failed to get OTP value. error={:x}", status);
    return caf::make_error(fido_error::get_otp_failed);
  }
  spdlog::info("epoch={}, time={}, name={}, otp={}", time, *time_text, name,
               masked(otp));
  return otp;
}
