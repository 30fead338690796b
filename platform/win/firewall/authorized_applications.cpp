/*
 * Keeps the firewall's authorised applications as a JSON array in one file and offers load, add
 * and remove over it. Loading takes a shared lock on a sibling ".lock" file and parses the whole
 * file. Add and remove go through change_store, which takes the exclusive lock, reads the current
 * list, lets a callback edit it in memory and writes the whole list back atomically. A missing
 * file counts as an empty list, and a file that fails to parse is reported as ERROR_INVALID_DATA
 * instead of being replaced.
 */
#include "win/firewall/authorized_applications.hpp"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <nlohmann/json.hpp>

#include "win/base/durable_file.hpp"
#include "win/base/platform_root.hpp"
#include "win/base/wide_text.hpp"

namespace trivond::win::firewall {

namespace {

using nlohmann::json;
using Applications = std::vector<AuthorizedApplication>;

// Turns each entry into an object with exactly the keys that decode requires, with the wide path
// and name converted to UTF-8.
json encode(const Applications& applications) {
  json list = json::array();
  for (const auto& a : applications)
    list.push_back({{"ProcessImageFileName", to_utf8(a.image_path)},
                    {"Name", to_utf8(a.name)},
                    {"Scope", a.scope},
                    {"IpVersion", a.ip_version},
                    {"Enabled", a.enabled}});
  return list;
}

// Parses without exceptions: the false argument makes a malformed document come back discarded.
// Any element that is not an object, or lacks one of the five keys with the right JSON type, fails
// the whole decode, and the output then holds only the entries read before it.
bool decode(const std::string& text, Applications& applications) {
  json list = json::parse(text, nullptr, false);
  if (list.is_discarded() || !list.is_array())
    return false;
  applications.clear();
  for (const auto& j : list) {
    if (!j.is_object())
      return false;
    auto path = j.find("ProcessImageFileName");
    auto name = j.find("Name");
    auto scope = j.find("Scope");
    auto ip = j.find("IpVersion");
    auto enabled = j.find("Enabled");
    if (path == j.end() || !path->is_string() || name == j.end() || !name->is_string() ||
        scope == j.end() || !scope->is_number_integer() || ip == j.end() ||
        !ip->is_number_integer() || enabled == j.end() || !enabled->is_boolean())
      return false;
    applications.push_back(AuthorizedApplication{from_utf8(path->get<std::string>()),
                                                 from_utf8(name->get<std::string>()),
                                                 scope->get<LONG>(), ip->get<LONG>(),
                                                 enabled->get<bool>()});
  }
  return true;
}

HRESULT errno_result(int err) {
  return HRESULT_FROM_WIN32(win32_error_from_errno(err));
}

HRESULT read_store(const std::filesystem::path& file, Applications& applications) {
  std::string text;
  int err = read_whole_file(file, text);
  // An absent file is not an error. The list starts empty, so the first add creates the file.
  if (err == ENOENT) {
    applications.clear();
    return S_OK;
  }
  if (err != 0)
    return errno_result(err);
  // A parse failure becomes ERROR_INVALID_DATA. Because change_store stops on it, a damaged file
  // is never overwritten.
  return decode(text, applications) ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
}

// err receives any errno from locating the platform directory, and the returned path is only
// usable when err stays 0.
std::filesystem::path store_file(int& err) {
  return platform_directory("firewall", err) / "authorized_applications.json";
}

/// Runs change on the entries under the exclusive lock and writes them back
/// when it succeeds.
HRESULT change_store(const std::function<HRESULT(Applications&)>& change) {
  int err = 0;
  auto file = store_file(err);
  if (err != 0)
    return errno_result(err);
  // The lock is held until return, so the read, the change and the write form one step against
  // other writers and against readers holding the shared lock.
  FileLock lock(file.string() + ".lock", FileLock::Mode::exclusive);
  if (lock.error() != 0)
    return errno_result(lock.error());
  Applications applications;
  if (HRESULT hr = read_store(file, applications); FAILED(hr))
    return hr;
  // A failing change, such as removing an absent path, leaves the file untouched because nothing
  // is written.
  if (HRESULT hr = change(applications); FAILED(hr))
    return hr;
  // Written with two-space indentation and a trailing newline.
  err = write_file_atomically(file, encode(applications).dump(2) + "\n");
  return err == 0 ? S_OK : errno_result(err);
}

} // namespace

HRESULT load_authorized_applications(Applications& applications) {
  int err = 0;
  auto file = store_file(err);
  if (err != 0)
    return errno_result(err);
  FileLock lock(file.string() + ".lock", FileLock::Mode::shared);
  if (lock.error() != 0)
    return errno_result(lock.error());
  return read_store(file, applications);
}

HRESULT add_authorized_application(const AuthorizedApplication& application) {
  return change_store([&](Applications& applications) {
    // Paths are compared exactly. An existing entry with the same path is replaced in place and
    // keeps its position; otherwise the new entry goes at the end.
    auto same = std::find_if(applications.begin(), applications.end(), [&](const auto& a) {
      return a.image_path == application.image_path;
    });
    if (same != applications.end())
      *same = application;
    else
      applications.push_back(application);
    return S_OK;
  });
}

HRESULT remove_authorized_application(const std::wstring& image_path) {
  return change_store([&](Applications& applications) {
    // Only the first entry with an exactly equal path is erased.
    auto same = std::find_if(applications.begin(), applications.end(),
                             [&](const auto& a) { return a.image_path == image_path; });
    if (same == applications.end())
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    applications.erase(same);
    return S_OK;
  });
}

} // namespace trivond::win::firewall
