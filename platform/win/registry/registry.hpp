#pragma once

// Registry stand-in: keys and typed values under HKEY_CLASSES_ROOT and
// HKEY_LOCAL_MACHINE, one file per hive under
// <root>/registry. Names of keys and values ignore case and keep the case
// they were created with. Every call reads the hive under a file lock and a
// call that changes it writes the hive back atomically before returning.
//
// Data sizes are in bytes; a wide character takes sizeof(WCHAR) bytes. String
// data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) is stored as the bytes given, so
// a value written without its terminating NUL reads back without it.

#include "win/base/error_codes.hpp"
#include "win/base/types.hpp"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002));

// Access rights of key handles.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

// Options and dispositions of RegCreateKeyExW.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

struct SECURITY_ATTRIBUTES;
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// Every call returns ERROR_SUCCESS or a Win32 error code:
//  ERROR_FILE_NOT_FOUND   the key or value does not exist
//  ERROR_ACCESS_DENIED    the handle lacks the right, a key with subkeys is
//                         deleted, or the hive file cannot be written
//  ERROR_MORE_DATA        the buffer is too small (the size needed is returned)
//  ERROR_INVALID_HANDLE   the handle is not an open key
//  ERROR_KEY_DELETED      the key of the handle was deleted meanwhile
//  ERROR_REGISTRY_CORRUPT the hive file cannot be parsed (it is left as is)

LONG RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM desired, PHKEY result);
LONG RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR key_class, DWORD options,
                     REGSAM desired, const SECURITY_ATTRIBUTES* security, PHKEY result,
                     LPDWORD disposition);
/// Creates or opens the key with all access.
LONG RegCreateKeyW(HKEY key, LPCWSTR sub_key, PHKEY result);
LONG RegCloseKey(HKEY key);

/// Reads a value (name null or empty: the key's default value). type receives
/// the type when not null. With data null, *data_size receives the size the
/// data needs; with a buffer of *data_size bytes that is too small, the call
/// fails with ERROR_MORE_DATA and *data_size receives the size needed.
LONG RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD data_size);
LONG RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD data_size);
LONG RegDeleteValueW(HKEY key, LPCWSTR value_name);
/// Deletes a subkey that has no subkeys of its own (ERROR_ACCESS_DENIED else).
LONG RegDeleteKeyW(HKEY key, LPCWSTR sub_key);
/// Name of the index-th subkey in name order; ERROR_NO_MORE_ITEMS past the
/// last. *name_length is in characters, without (out) or with (in) the NUL.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_length, LPDWORD reserved,
                   LPWSTR key_class, LPDWORD class_length, FILETIME* last_write);
