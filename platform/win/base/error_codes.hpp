/*
 * Defines Win32 error codes as LONG and HRESULTs as signed 32-bit values. SUCCEEDED and FAILED
 * test only the sign, and HRESULT_FROM_WIN32 converts a Win32 code into the failure range.
 */
#pragma once

// Win32 error codes and HRESULTs returned by the stand-ins.

#include "win/base/types.hpp"

// Success is zero; every Win32 code listed here is positive, which HRESULT_FROM_WIN32 relies on to
// tell them from HRESULTs.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_INVALID_DATA = 13;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_GEN_FAILURE = 31;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_DISK_FULL = 112;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_INVALID_NAME = 123;
constexpr LONG ERROR_INVALID_LEVEL = 124;
constexpr LONG ERROR_MOD_NOT_FOUND = 126;
constexpr LONG ERROR_BAD_EXE_FORMAT = 193;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_MR_MID_NOT_FOUND = 317;
constexpr LONG ERROR_REGISTRY_CORRUPT = 1015;
constexpr LONG ERROR_KEY_DELETED = 1018;
// The service-control codes from here to ERROR_SERVICE_NOT_IN_EXE lie in the 1052–1083 range.
constexpr LONG ERROR_INVALID_SERVICE_CONTROL = 1052;
constexpr LONG ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
constexpr LONG ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr LONG ERROR_SERVICE_DISABLED = 1058;
constexpr LONG ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr LONG ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr LONG ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr LONG ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
constexpr LONG ERROR_DATABASE_DOES_NOT_EXIST = 1065;
constexpr LONG ERROR_PROCESS_ABORTED = 1067;
constexpr LONG ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
constexpr LONG ERROR_SERVICE_EXISTS = 1073;
constexpr LONG ERROR_SERVICE_NEVER_STARTED = 1077;
constexpr LONG ERROR_SERVICE_NOT_IN_EXE = 1083;
constexpr LONG ERROR_INVALID_THREAD_ID = 1444;
constexpr LONG ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
// RPC_S_SERVER_UNAVAILABLE is a plain Win32 code despite its prefix, so it is converted like the
// others.
constexpr LONG RPC_S_SERVER_UNAVAILABLE = 1722;

constexpr HRESULT S_OK = 0;
// S_FALSE is non-negative, so SUCCEEDED holds for it even though it differs from S_OK.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
// Casting these unsigned patterns to the signed HRESULT sets the sign bit, which is what makes
// FAILED true for them.
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
// E_INVALIDARG equals HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER): 87 is 0x57, and 0x80070000 |
// 0x57 gives 0x80070057.
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000E);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4A);

constexpr bool SUCCEEDED(HRESULT hr) {
  return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
  return hr < 0;
}

/// A Win32 error code as an HRESULT of the Win32 facility (7); 0 and values
/// that already are HRESULTs pass unchanged.
constexpr HRESULT HRESULT_FROM_WIN32(LONG error) {
  // ERROR_ACCESS_DENIED (5) becomes 0x80070005. E_FAIL is negative, so it passes unchanged, and
  // only the low 16 bits of a positive code are kept.
  return error <= 0 ? static_cast<HRESULT>(error)
                    : static_cast<HRESULT>((static_cast<DWORD>(error) & 0xFFFF) | 0x80070000u);
}

namespace trivond::win {

/// Win32 error code for an errno value of a failed file operation.
LONG win32_error_from_errno(int err);

} // namespace trivond::win
