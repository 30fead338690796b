#include "bench/request_round_trip/library_calls.hpp"

#include <array>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

#include "bench/support/bench_key.hpp"
#include "platform/dynlib/dynamic_library.hpp"
#include "platform/qv_manager/key_state.hpp"
#include "service/key/format_time.hpp"

namespace {

using records = std::array<QV_OTP, qv_max_records>;

template <class Fn>
void look_up(const DynamicLibrary& lib, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(lib.symbol(name));
  if (fn == nullptr)
    throw std::runtime_error(std::string{"QV_Manager lacks "} + name);
}

} // namespace

/// One load of the library with its fourteen functions looked up, as the
/// service's binding makes it; the ones the requests use are kept.
struct LibraryCalls::Binding {
  Binding() {
    library = DynamicLibrary::open("QV_Manager.dll");
    if (!library)
      throw std::runtime_error("cannot load QV_Manager.dll");
    for (const char* name : qvsim::function_names) {
      void (*any)() = nullptr;
      look_up(*library, name, any);
    }
    look_up(*library, "QV_ListDevice", list_device);
    look_up(*library, "QV_GetDeviceInfo", device_info);
    look_up(*library, "QV_OTP_ChangeAccess", change_access);
    look_up(*library, "QV_OTP_List", list);
    look_up(*library, "QV_OTP_Calculate", calculate);
  }

  bool device() {
    uint32_t count = 0;
    QV_DEVICE_INFO info;
    return list_device(&count) == qv_ok && device_info(&info) == qv_ok;
  }

  bool list_app(uint32_t app, records& out) {
    return list(app, out.data()) == qv_ok;
  }

  bool calculate_code(const QV_OTP& record) {
    auto text = format_local_time(static_cast<int64_t>(std::time(nullptr)));
    if (!text)
      return false;
    std::array<uint8_t, qv_otp_output_size> time_buf{};
    std::memcpy(time_buf.data(), text->data(), text->size());
    std::array<uint8_t, qv_otp_output_size> output{};
    uint32_t output_len = 0;
    return calculate(record, time_buf.data(), 19, output.data(), &output_len,
                     nullptr, 0)
             == qv_ok
           && output_len > 0;
  }

  std::unique_ptr<DynamicLibrary> library;
  QV_ListDevice_fn list_device = nullptr;
  QV_GetDeviceInfo_fn device_info = nullptr;
  QV_OTP_ChangeAccess_fn change_access = nullptr;
  QV_OTP_List_fn list = nullptr;
  QV_OTP_Calculate_fn calculate = nullptr;
};

LibraryCalls::LibraryCalls() : binding_(std::make_unique<Binding>()) {
  // nop
}

LibraryCalls::~LibraryCalls() = default;

bool LibraryCalls::get_info() {
  records listed{};
  return binding_->device() && binding_->list_app(qv_app_otp, listed);
}

bool LibraryCalls::get_otp() {
  {
    // The mode probe: the service's "wunv582" as old and new code.
    Binding probe;
    std::string code = "wunv582";
    auto* bytes = reinterpret_cast<uint8_t*>(code.data());
    auto len = static_cast<uint32_t>(code.size());
    if (!probe.device()
        || probe.change_access(qv_app_otp, bytes, len, bytes, len)
             != qv_access_not_supported)
      return false;
  }
  {
    // The policy read (there is none on the benchmarks' key).
    Binding policy;
    records listed{};
    if (!policy.device() || !policy.list_app(qv_app_policy, listed))
      return false;
  }
  records listed{};
  if (!binding_->device() || !binding_->list_app(qv_app_otp, listed))
    return false;
  QV_OTP record{};
  std::memcpy(record.name, bench_record_name.data(), bench_record_name.size());
  return binding_->calculate_code(record);
}

bool LibraryCalls::list() {
  records listed{};
  return binding_->list_app(qv_app_otp, listed);
}

bool LibraryCalls::calculate() {
  QV_OTP record{};
  std::memcpy(record.name, bench_record_name.data(), bench_record_name.size());
  return binding_->calculate_code(record);
}
