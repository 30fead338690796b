#pragma once

// The firewall's authorised applications, kept in
// <root>/firewall/authorized_applications.json: an array of objects with
// "ProcessImageFileName", "Name", "Scope", "IpVersion" and "Enabled". One
// entry per program path; changes are atomic and serialised by a file lock.

#include <string>
#include <vector>

#include "win/base/error_codes.hpp"
#include "win/base/types.hpp"

namespace trivond::win::firewall {

constexpr LONG scope_all = 0;
constexpr LONG ip_version_any = 2;

struct AuthorizedApplication {
  std::wstring image_path;
  std::wstring name;
  LONG scope = scope_all;
  LONG ip_version = ip_version_any;
  bool enabled = true;
};

/// Every entry; an absent file holds none.
HRESULT load_authorized_applications(std::vector<AuthorizedApplication>& applications);

/// Adds the entry, replacing one with the same path.
HRESULT add_authorized_application(const AuthorizedApplication& application);

/// Removes the entry of the path; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
/// when there is none.
HRESULT remove_authorized_application(const std::wstring& image_path);

} // namespace trivond::win::firewall
