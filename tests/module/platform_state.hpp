#pragma once

// What the platform stand-ins hold in a test's platform root, read in the
// test process.

#include <filesystem>
#include <optional>
#include <string>

#include "win/registry/registry.hpp"

/// Points the test process's stand-in calls at `root` (TRIVOND_PLATFORM_ROOT)
/// for the object's lifetime.
class ScopedPlatformRoot {
public:
  explicit ScopedPlatformRoot(const std::filesystem::path& root);
  ~ScopedPlatformRoot();

  ScopedPlatformRoot(const ScopedPlatformRoot&) = delete;
  ScopedPlatformRoot& operator=(const ScopedPlatformRoot&) = delete;

private:
  std::optional<std::string> previous_;
};

/// A registry value as stored: its type and its bytes.
struct RegistryValue {
  DWORD type = REG_NONE;
  std::string bytes;
};

bool key_exists(HKEY hive, const std::wstring& path);
std::optional<RegistryValue> registry_value(HKEY hive, const std::wstring& path, const std::wstring& name);
/// The bytes of a string with its terminating NUL, as a REG_SZ stores it.
std::string string_bytes(const std::wstring& text);

/// The service's AppID key and its event-log source key.
std::wstring app_id_key();
std::wstring event_source_key();

/// Whether the service control manager knows the service.
bool service_exists();
