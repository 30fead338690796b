/*
 * Declares the C entry points of the simulated key library and checks at compile time that each
 * one matches the function-pointer type the vendor interface defines for it. C linkage and default
 * visibility let the symbols be found by their plain names when the library is loaded. Other
 * symbols can then stay hidden if the build hides them by default. The static assertions turn any
 * drift between these signatures and the interface into a build error rather than a mismatch found
 * at load time.
 */
#pragma once

// The fourteen functions that libQV_Manager.so exports, with the signatures
// of the vendor interface (platform/qv_interface/qv_interface.hpp).

#include <type_traits>

#include "platform/qv_interface/qv_interface.hpp"

// A GCC and Clang attribute; when symbols are hidden by default, only functions marked with it are
// exported.
#define QV_EXPORT __attribute__((visibility("default")))

extern "C" {

QV_EXPORT uint32_t QV_ListDevice(uint32_t* count);
QV_EXPORT uint32_t QV_GetDeviceInfo(QV_DEVICE_INFO* info);
QV_EXPORT uint32_t QV_FIDO_SetPIN(char* pin);
QV_EXPORT uint32_t QV_FIDO_Reset();
// The pointers are char* rather than const char* because each type must match the interface's
// function type exactly, as the assertions below check.
QV_EXPORT uint32_t QV_FIDO_ChangePIN(char* old_pin, char* new_pin);
QV_EXPORT uint32_t QV_OTP_HasAccess(uint32_t app, uint8_t* has_code);
QV_EXPORT uint32_t QV_OTP_SetAccess(uint32_t app, uint8_t* code, uint32_t code_len);
// QV_OTP is taken by value, so the whole record structure is copied into the call.
QV_EXPORT uint32_t QV_OTP_Calculate(QV_OTP record, uint8_t* time_text,
                                    uint32_t time_len, uint8_t* output,
                                    uint32_t* output_len, uint8_t* code,
                                    uint32_t code_len);
QV_EXPORT uint32_t QV_OTP_List(uint32_t app, QV_OTP* records);
QV_EXPORT uint32_t QV_OTP_Personalize(QV_OTP record, uint8_t* code,
                                      uint32_t code_len, uint8_t flag);
QV_EXPORT uint32_t QV_OTP_Delete(QV_OTP record, uint8_t* code, uint32_t code_len);
QV_EXPORT uint32_t QV_ChangeProtocol(uint32_t protocol);
QV_EXPORT uint32_t QV_OTP_DeleteAccess(uint32_t app, uint8_t* code, uint32_t code_len);
QV_EXPORT uint32_t QV_OTP_ChangeAccess(uint32_t app, uint8_t* old_code,
                                       uint32_t old_len, uint8_t* new_code,
                                       uint32_t new_len);

} // extern "C"

// decltype of the function's address is its pointer type, compared with the interface's typedef; a
// change of a parameter or return type on either side breaks the build.
static_assert(std::is_same_v<decltype(&QV_ListDevice), QV_ListDevice_fn>);
static_assert(std::is_same_v<decltype(&QV_GetDeviceInfo), QV_GetDeviceInfo_fn>);
static_assert(std::is_same_v<decltype(&QV_FIDO_SetPIN), QV_FIDO_SetPIN_fn>);
static_assert(std::is_same_v<decltype(&QV_FIDO_Reset), QV_FIDO_Reset_fn>);
static_assert(std::is_same_v<decltype(&QV_FIDO_ChangePIN), QV_FIDO_ChangePIN_fn>);
static_assert(std::is_same_v<decltype(&QV_OTP_HasAccess), QV_OTP_HasAccess_fn>);
static_assert(std::is_same_v<decltype(&QV_OTP_SetAccess), QV_OTP_SetAccess_fn>);
static_assert(std::is_same_v<decltype(&QV_OTP_Calculate), QV_OTP_Calculate_fn>);
static_assert(std::is_same_v<decltype(&QV_OTP_List), QV_OTP_List_fn>);
static_assert(std::is_same_v<decltype(&QV_OTP_Personalize), QV_OTP_Personalize_fn>);
static_assert(std::is_same_v<decltype(&QV_OTP_Delete), QV_OTP_Delete_fn>);
static_assert(std::is_same_v<decltype(&QV_ChangeProtocol), QV_ChangeProtocol_fn>);
static_assert(std::is_same_v<decltype(&QV_OTP_DeleteAccess), QV_OTP_DeleteAccess_fn>);
static_assert(std::is_same_v<decltype(&QV_OTP_ChangeAccess), QV_OTP_ChangeAccess_fn>);
