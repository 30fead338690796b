/*
 * Helpers through which a test reads what the program left in a platform root. A guard object
 * points TRIVOND_PLATFORM_ROOT at the root while it lives, and the registry and service-manager
 * calls made meanwhile read that root. Each query opens and closes its own handle, so the queries
 * can come in any order while a guard lives.
 */
#include "tests/module/platform_state.hpp"

#include <cstdlib>

#include "win/scm/scm.hpp"

ScopedPlatformRoot::ScopedPlatformRoot(const std::filesystem::path& root) {
  // Keeps any earlier value so the destructor can restore it; if the variable was unset, previous_
  // stays empty and the destructor unsets it again.
  if (const char* old = std::getenv("TRIVOND_PLATFORM_ROOT"))
    previous_ = old;
  ::setenv("TRIVOND_PLATFORM_ROOT", root.c_str(), 1);
}

ScopedPlatformRoot::~ScopedPlatformRoot() {
  if (previous_)
    ::setenv("TRIVOND_PLATFORM_ROOT", previous_->c_str(), 1);
  else
    ::unsetenv("TRIVOND_PLATFORM_ROOT");
}

bool key_exists(HKEY hive, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

std::optional<RegistryValue> registry_value(HKEY hive, const std::wstring& path, const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  RegistryValue value;
  DWORD size = 0;
  // The first query passes no buffer and only learns the size in bytes, and the second fills a
  // buffer of that size. A missing value fails the first call and yields nullopt.
  LONG status = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    value.bytes.resize(size);
    status = RegQueryValueExW(key, name.c_str(), nullptr, &value.type,
                              reinterpret_cast<LPBYTE>(value.bytes.data()), &size);
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

std::string string_bytes(const std::wstring& text) {
  // Copies the code units together with the terminator, (size + 1) * sizeof(WCHAR) bytes, so L"ab"
  // gives three units' worth of bytes.
  return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(WCHAR));
}

std::wstring app_id_key() {
  return L"AppID\\{bfdbaafe-d085-4da1-9bbd-2f71eaf4332d}";
}

std::wstring event_source_key() {
  return L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Korvane Velkaris";
}

bool service_exists() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr)
    return false;
  SC_HANDLE service = OpenServiceW(manager, L"KorvaneVelkaris", SERVICE_QUERY_STATUS);
  if (service != nullptr)
    CloseServiceHandle(service);
  CloseServiceHandle(manager);
  // Only whether OpenServiceW succeeded counts, and a manager that does not open also reports
  // false.
  return service != nullptr;
}
