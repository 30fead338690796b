#pragma once

// The interface of the vendor library QV_Manager, as both sides see it: its
// OTP record, the application numbers, the statuses the service tests, and
// the signatures of the fourteen exported functions. The service's binding
// calls the library through these signatures; the library's stand-in
// (platform/qv_manager) implements them. Plain C types only, so that neither
// side drags its own dependencies into the other.

#include <cstddef>
#include <cstdint>

extern "C" {

#pragma pack(push, 1)
/// The vendor's OTP record: 148 bytes, little-endian, no gaps.
struct QV_OTP {
  uint32_t param1;
  uint32_t param2;
  uint32_t param3;
  uint32_t param4;
  uint32_t period;
  uint8_t name[64];
  uint8_t payload[64];
};
#pragma pack(pop)

/// The service hands the device-information call a buffer of this size and
/// never reads it.
constexpr size_t qv_device_info_size = 112;
struct QV_DEVICE_INFO {
  uint8_t bytes[qv_device_info_size];
};

using QV_ListDevice_fn = uint32_t (*)(uint32_t* count);
using QV_GetDeviceInfo_fn = uint32_t (*)(QV_DEVICE_INFO* info);
using QV_FIDO_SetPIN_fn = uint32_t (*)(char* pin);
using QV_FIDO_Reset_fn = uint32_t (*)();
using QV_FIDO_ChangePIN_fn = uint32_t (*)(char* old_pin, char* new_pin);
using QV_OTP_HasAccess_fn = uint32_t (*)(uint32_t app, uint8_t* has_code);
using QV_OTP_SetAccess_fn = uint32_t (*)(uint32_t app, uint8_t* code,
                                         uint32_t code_len);
using QV_OTP_Calculate_fn = uint32_t (*)(QV_OTP record, uint8_t* time_text,
                                         uint32_t time_len, uint8_t* output,
                                         uint32_t* output_len, uint8_t* code,
                                         uint32_t code_len);
using QV_OTP_List_fn = uint32_t (*)(uint32_t app, QV_OTP* records);
using QV_OTP_Personalize_fn = uint32_t (*)(QV_OTP record, uint8_t* code,
                                           uint32_t code_len, uint8_t flag);
using QV_OTP_Delete_fn = uint32_t (*)(QV_OTP record, uint8_t* code,
                                      uint32_t code_len);
using QV_ChangeProtocol_fn = uint32_t (*)(uint32_t protocol);
using QV_OTP_DeleteAccess_fn = uint32_t (*)(uint32_t app, uint8_t* code,
                                            uint32_t code_len);
using QV_OTP_ChangeAccess_fn = uint32_t (*)(uint32_t app, uint8_t* old_code,
                                            uint32_t old_len,
                                            uint8_t* new_code,
                                            uint32_t new_len);

} // extern "C"

static_assert(sizeof(QV_OTP) == 148, "QV_OTP is 148 bytes");
static_assert(offsetof(QV_OTP, period) == 16);
static_assert(offsetof(QV_OTP, name) == 20);
static_assert(offsetof(QV_OTP, payload) == 84);

/// The key's OTP application: its records and the access code guarding them.
constexpr uint32_t qv_app_otp = 240;
/// Where the PIN-policy pseudo record lives.
constexpr uint32_t qv_app_policy = 1;

/// A key lists at most this many records per application.
constexpr size_t qv_max_records = 20;

/// The size of the calculation's output buffer; the library writes no more.
constexpr size_t qv_otp_output_size = 100;

// Statuses that the service tests by value.
constexpr uint32_t qv_ok = 0;
constexpr uint32_t qv_touch_timeout = 0x800A6984;
constexpr uint32_t qv_wrong_access_code = 0x80515640;
constexpr uint32_t qv_access_not_supported = 0x80515650;
