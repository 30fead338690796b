#include "bench/request_round_trip/library_calls.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "bench/support/bench_key.hpp"
#include "platform/qv_interface/qv_record.hpp"
#include "service/key/format_time.hpp"
#include "service/key/vendor_lib.hpp"

namespace {

using records = std::array<QV_OTP, qv_max_records>;

// The listing of application `app`, as the service makes it.
bool list_app(VendorLib& lib, uint32_t app, records& out) {
  return lib.QV_OTP_List(app, out.data()) == qv_ok;
}

// The device calls and the OTP listing that both requests start with; like
// the service, a key whose first slot is empty holds no record.
bool list_records(VendorLib& lib, records& out) {
  return lib.get_device() && list_app(lib, qv_app_otp, out)
         && !record_name(out[0]).empty();
}

// The code of `record` now, with no access code, as the service asks it.
bool calculate_code(VendorLib& lib, const QV_OTP& record) {
  auto text = format_local_time(static_cast<int64_t>(std::time(nullptr)));
  if (!text)
    return false;
  std::array<uint8_t, qv_otp_output_size> time_buf{};
  std::memcpy(time_buf.data(), text->data(), text->size());
  std::array<uint8_t, qv_otp_output_size> output{};
  uint32_t output_len = 0;
  return lib.QV_OTP_Calculate(record, time_buf.data(), 19, output.data(),
                              &output_len, nullptr, 0)
           == qv_ok
         && output_len > 0;
}

// The listed record named as the benchmarks' record, or nothing.
const QV_OTP* bench_record(const records& listed) {
  auto found = std::find_if(listed.begin(), listed.end(), [](const QV_OTP& r) {
    return record_name(r) == bench_record_name;
  });
  return found == listed.end() ? nullptr : &*found;
}

} // namespace

LibraryCalls::LibraryCalls() : lib_(std::make_unique<VendorLib>()) {
  records listed{};
  const QV_OTP* found = list_records(*lib_, listed) ? bench_record(listed) : nullptr;
  if (found == nullptr)
    throw std::runtime_error("the key does not list the record " + bench_record_name);
  record_ = *found;
}

LibraryCalls::~LibraryCalls() = default;

bool LibraryCalls::get_info() {
  records listed{};
  return list_records(*lib_, listed);
}

bool LibraryCalls::get_otp() {
  // The device calls and the listing; then the access check: the policy
  // record, listed without a device call (the service then decodes it and
  // compares the PIN's digest, which asks the key nothing); then the record
  // found by its name and the calculation, which in software mode gets no
  // access code.
  records listed{};
  if (!list_records(*lib_, listed))
    return false;
  records policy{};
  if (!list_app(*lib_, qv_app_policy, policy))
    return false;
  const QV_OTP* found = bench_record(listed);
  return found != nullptr && calculate_code(*lib_, *found);
}

bool LibraryCalls::list() {
  records listed{};
  return list_app(*lib_, qv_app_otp, listed);
}

bool LibraryCalls::calculate() {
  return calculate_code(*lib_, record_);
}
