#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <caf/error.hpp>
#include <caf/expected.hpp>

#include "common/otp_token_info.hpp"
#include "platform/qv_interface/qv_interface.hpp"

class DynamicLibrary;
class VendorLib;

/// Asked by `VendorLib::get_otp` once the key has been found and listed,
/// before any code is computed, with the same binding: an error refuses the
/// code and is the answer.
using OtpAccessCheck = std::function<caf::error(VendorLib&)>;

/// The binding to the vendor library QV_Manager: loads it by name and looks
/// up its fourteen functions. A binding exists only complete; the
/// constructor raises std::runtime_error otherwise. Destroying it releases
/// this load of the library.
class VendorLib {
public:
  VendorLib();
  ~VendorLib();

  VendorLib(const VendorLib&) = delete;
  VendorLib& operator=(const VendorLib&) = delete;

  /// True when the key answers both device calls.
  bool get_device();

  /// The named OTP records of the key's OTP application, or an error.
  caf::expected<OtpTokenInfoList> list_otp();

  /// The OTP of the record `name` for Unix time `time`, computed by the key;
  /// `code` is the access code handed to the key (empty: none). The device
  /// check and the listing come first, with their own errors; then
  /// `may_compute` decides whether any code is given. A calculation that
  /// answers success but writes no code fails as a failing status does.
  caf::expected<std::string> get_otp(int64_t time, const std::string& name,
                                     const std::string& code,
                                     const OtpAccessCheck& may_compute);

  std::unique_ptr<DynamicLibrary> module;
  QV_ListDevice_fn QV_ListDevice = nullptr;
  QV_GetDeviceInfo_fn QV_GetDeviceInfo = nullptr;
  QV_FIDO_SetPIN_fn QV_FIDO_SetPIN = nullptr;
  QV_FIDO_Reset_fn QV_FIDO_Reset = nullptr;
  QV_FIDO_ChangePIN_fn QV_FIDO_ChangePIN = nullptr;
  QV_OTP_HasAccess_fn QV_OTP_HasAccess = nullptr;
  QV_OTP_SetAccess_fn QV_OTP_SetAccess = nullptr;
  QV_OTP_ChangeAccess_fn QV_OTP_ChangeAccess = nullptr;
  QV_OTP_Calculate_fn QV_OTP_Calculate = nullptr;
  QV_OTP_DeleteAccess_fn QV_OTP_DeleteAccess = nullptr;
  QV_OTP_List_fn QV_OTP_List = nullptr;
  QV_OTP_Personalize_fn QV_OTP_Personalize = nullptr;
  QV_ChangeProtocol_fn QV_ChangeProtocol = nullptr;
  QV_OTP_Delete_fn QV_OTP_Delete = nullptr;

private:
  void release();
};
