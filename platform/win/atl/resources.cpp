/*
 * Keeps a program's string table and registry-script table in one process-wide pair of maps
 * guarded by a single mutex. The StringResources and RegistryResources constructors fill the maps.
 * find_registry_resource and LoadStringW read them. A repeated id overwrites the earlier entry.
 */
#include "win/atl/resources.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include "win/base/error_codes.hpp"
#include "win/base/last_error.hpp"

namespace trivond::win {

namespace {

struct Tables {
  std::mutex mutex;
  std::map<UINT, std::wstring> strings;
  std::map<UINT, std::wstring> scripts;
};

Tables& tables() {
  // A function-local static is built on first use, so the maps exist before any namespace-scope
  // resource object in another file fills them.
  static Tables instance;
  return instance;
}

} // namespace

StringResources::StringResources(std::initializer_list<std::pair<UINT, const wchar_t*>> strings) {
  std::lock_guard<std::mutex> guard(tables().mutex);
  for (const auto& [id, text] : strings)
    tables().strings[id] = text;
}

RegistryResources::RegistryResources(std::initializer_list<std::pair<UINT, const wchar_t*>> scripts) {
  std::lock_guard<std::mutex> guard(tables().mutex);
  for (const auto& [id, text] : scripts)
    tables().scripts[id] = text;
}

bool find_registry_resource(UINT id, std::wstring& script) {
  std::lock_guard<std::mutex> guard(tables().mutex);
  auto it = tables().scripts.find(id);
  if (it == tables().scripts.end())
    return false;
  script = it->second;
  return true;
}

} // namespace trivond::win

int LoadStringW(HINSTANCE, UINT id, LPWSTR buffer, int buffer_max) {
  auto& t = trivond::win::tables();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto it = t.strings.find(id);
  // A stored empty string is reported as not found.
  if (it == t.strings.end() || it->second.empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  if (buffer == nullptr || buffer_max <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The copy leaves room for the NUL: "MyService" (9) with buffer_max 5 copies 4 characters and
  // returns 4; buffer_max 1 copies none.
  const auto copied = std::min<std::size_t>(it->second.size(), static_cast<std::size_t>(buffer_max) - 1);
  std::copy_n(it->second.begin(), copied, buffer);
  buffer[copied] = L'\0';
  return static_cast<int>(copied);
}
