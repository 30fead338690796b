#pragma once

// A program's resources. A program defines its tables once, at namespace
// scope in one source file:
//
//   const trivond::win::StringResources strings{{101, L"MyService"}};
//   const trivond::win::RegistryResources scripts{{104, L"HKCR\n{\n}\n"}};
//
// LoadStringW reads the string table (the instance handle is ignored: a
// program has one table); registry scripts are read by
// CAtlModuleT::UpdateRegistryFromResource.

#include <initializer_list>
#include <string>
#include <utility>

#include "win/base/types.hpp"

namespace trivond::win {

struct StringResources {
  StringResources(std::initializer_list<std::pair<UINT, const wchar_t*>> strings);
};

struct RegistryResources {
  RegistryResources(std::initializer_list<std::pair<UINT, const wchar_t*>> scripts);
};

/// The registry script of the id; false when the program has none.
bool find_registry_resource(UINT id, std::wstring& script);

} // namespace trivond::win

/// Copies string id into buffer, cut to buffer_max - 1 characters and
/// NUL-terminated; returns the characters copied, 0 with
/// ERROR_RESOURCE_NAME_NOT_FOUND when the string does not exist.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int buffer_max);
