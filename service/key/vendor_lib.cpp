/*
 * Binds the vendor library at construction: it opens the library by name, then fills each
 * function-pointer member from the symbol of the same name, so a VendorLib either holds every
 * pointer or is never constructed. On any failure the constructor prints a line to standard output
 * and throws std::runtime_error, and a failed lookup releases the partial binding first.
 * release(), which the destructor runs, clears all fourteen pointers before dropping the module
 * handle, so no pointer outlives the load it came from. get_device() is the one call here that
 * uses them: it needs qv_ok from both the device listing and the device-info call.
 */
#include "service/key/vendor_lib.hpp"

#include <iostream>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include "platform/dynlib/dynamic_library.hpp"

namespace {

constexpr const char* vendor_library_name = "QV_Manager.dll";

// Stores the symbol's address, cast to the member's function-pointer type Fn, only when the symbol
// is found; a missing symbol leaves `member` as it was and returns false, which stops the && chain
// in the constructor.
template <class Fn>
bool look_up(DynamicLibrary& lib, const char* name, Fn& member) {
  auto* address = lib.symbol(name);
  if (address == nullptr) {
    std::cout << "Failed to get address of" << name << "function" << std::endl;
    return false;
  }
  member = reinterpret_cast<Fn>(address);
  return true;
}

} // namespace

VendorLib::VendorLib() {
  module = DynamicLibrary::open(vendor_library_name);
  if (!module) {
    std::cout << "Failed to load dll" << std::endl;
    throw std::runtime_error("Failed to load dll.");
  }
  // Looked up in this order; the first missing name is the one reported.
  bool complete = look_up(*module, "QV_ListDevice", QV_ListDevice)
                  && look_up(*module, "QV_GetDeviceInfo", QV_GetDeviceInfo)
                  && look_up(*module, "QV_FIDO_SetPIN", QV_FIDO_SetPIN)
                  && look_up(*module, "QV_FIDO_Reset", QV_FIDO_Reset)
                  && look_up(*module, "QV_FIDO_ChangePIN", QV_FIDO_ChangePIN)
                  && look_up(*module, "QV_OTP_HasAccess", QV_OTP_HasAccess)
                  && look_up(*module, "QV_OTP_SetAccess", QV_OTP_SetAccess)
                  && look_up(*module, "QV_OTP_Calculate", QV_OTP_Calculate)
                  && look_up(*module, "QV_OTP_List", QV_OTP_List)
                  && look_up(*module, "QV_OTP_Personalize", QV_OTP_Personalize)
                  && look_up(*module, "QV_OTP_Delete", QV_OTP_Delete)
                  && look_up(*module, "QV_ChangeProtocol", QV_ChangeProtocol)
                  && look_up(*module, "QV_OTP_DeleteAccess",
                             QV_OTP_DeleteAccess)
                  && look_up(*module, "QV_OTP_ChangeAccess",
                             QV_OTP_ChangeAccess);
  // The members already set are cleared and the library unloaded before the throw, since the
  // destructor never runs for an object whose constructor throws.
  if (!complete) {
    release();
    throw std::runtime_error("Failed to get function address.");
  }
}

VendorLib::~VendorLib() {
  release();
}

void VendorLib::release() {
  QV_ListDevice = nullptr;
  QV_GetDeviceInfo = nullptr;
  QV_FIDO_SetPIN = nullptr;
  QV_FIDO_Reset = nullptr;
  QV_FIDO_ChangePIN = nullptr;
  QV_OTP_HasAccess = nullptr;
  QV_OTP_SetAccess = nullptr;
  QV_OTP_ChangeAccess = nullptr;
  QV_OTP_Calculate = nullptr;
  QV_OTP_DeleteAccess = nullptr;
  QV_OTP_List = nullptr;
  QV_OTP_Personalize = nullptr;
  QV_ChangeProtocol = nullptr;
  QV_OTP_Delete = nullptr;
  // Unloaded last.
  module.reset();
}

// `count` and `info` are filled by the vendor calls but not read here; only the two statuses
// decide the result.
bool VendorLib::get_device() {
  uint32_t count = 0;
  if (QV_ListDevice(&count) != qv_ok) {
    spdlog::info("[get_device] failed");
    return false;
  }
  QV_DEVICE_INFO info;
  if (QV_GetDeviceInfo(&info) != qv_ok) {
    spdlog::info("[get_device info] failed");
    return false;
  }
  return true;
}
