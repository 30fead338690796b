#pragma once

// FormatMessageW knows the system texts of the error codes the stand-ins
// return (also as HRESULTs of the Win32 facility), in one language whatever
// language is asked for. Only FORMAT_MESSAGE_FROM_SYSTEM is served, with or
// without FORMAT_MESSAGE_ALLOCATE_BUFFER (free the buffer with LocalFree) and
// FORMAT_MESSAGE_IGNORE_INSERTS. Texts end with their full stop, without a
// line break.

#include "win/base/types.hpp"

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x0100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x0200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;

constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr DWORD MAKELANGID(WORD primary, WORD sub) {
  return static_cast<DWORD>(sub) << 10 | primary;
}

using HLOCAL = void*;

/// Characters written without the NUL; 0 with the last error set on failure
/// (ERROR_MR_MID_NOT_FOUND for an unknown code, ERROR_INSUFFICIENT_BUFFER).
/// With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is really an LPWSTR* that
/// receives the allocated text.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id,
                     LPWSTR buffer, DWORD size, void* arguments);
HLOCAL LocalFree(HLOCAL memory);
