// The device calls of the simulated key: presence, information, and the
// FIDO and protocol calls that the key does not implement.

#include <cstring>

#include "platform/qv_manager/key_call.hpp"
#include "platform/qv_manager/qv_manager.hpp"

using qvsim::KeyCall;
using qvsim::run_call;

namespace {

constexpr char product_name[] = "QV simulated key";

} // namespace

/// One key when it is plugged in.
uint32_t QV_ListDevice(uint32_t* count) {
  return run_call(__func__, [&](KeyCall&) {
    if (count == nullptr)
      return qv_bad_argument;
    *count = 1;
    return qv_ok;
  });
}

/// 112 bytes: the ASCII product name at offset 0, zero bytes after it.
uint32_t QV_GetDeviceInfo(QV_DEVICE_INFO* info) {
  return run_call(__func__, [&](KeyCall&) {
    if (info == nullptr)
      return qv_bad_argument;
    std::memset(info->bytes, 0, sizeof(info->bytes));
    std::memcpy(info->bytes, product_name, sizeof(product_name) - 1);
    return qv_ok;
  });
}

uint32_t QV_FIDO_SetPIN(char*) {
  return run_call(__func__, [](KeyCall&) { return qv_not_supported; });
}

uint32_t QV_FIDO_Reset() {
  return run_call(__func__, [](KeyCall&) { return qv_not_supported; });
}

uint32_t QV_FIDO_ChangePIN(char*, char*) {
  return run_call(__func__, [](KeyCall&) { return qv_not_supported; });
}

/// The simulated key has one transport: any protocol is accepted and
/// changes nothing.
uint32_t QV_ChangeProtocol(uint32_t) {
  return run_call(__func__, [](KeyCall&) { return qv_ok; });
}
