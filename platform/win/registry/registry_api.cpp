/*
 * Implements the Win32 registry calls on top of the hive store. A handle is a heap HKEY__ holding
 * the hive, the path of key names from the hive root and the access asked for when it was opened.
 * Open handles are tracked in a mutex-guarded set, so unknown or closed pointers are rejected.
 * HKEY_CLASSES_ROOT and HKEY_LOCAL_MACHINE are never allocated and act as hive roots with full
 * access. Each call copies what its handle names, reloads the hive, finds the key again by path
 * and, for changes, edits it inside update_hive. A key deleted after its handle was opened gives
 * ERROR_KEY_DELETED.
 */
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "win/registry/hive_store.hpp"
#include "win/registry/registry.hpp"

using trivond::win::is_valid_wide;
using trivond::win::registry::find_key;
using trivond::win::registry::Hive;
using trivond::win::registry::Key;
using trivond::win::registry::KeyPath;
using trivond::win::registry::read_hive;
using trivond::win::registry::update_hive;
using trivond::win::registry::Value;

// Only a path of names is stored, not a pointer into a tree, because every call reloads the hive.
struct HKEY__ {
  Hive hive;
  KeyPath path;
  REGSAM access;
};

namespace {

// Longest single key name accepted, in characters.
constexpr std::size_t max_key_name = 255;

std::mutex handles_mutex;
// Handles returned by RegOpenKeyExW and RegCreateKeyExW that have not been closed yet.
std::set<const HKEY__*> open_handles;

bool predefined_hive(HKEY key, Hive& hive) {
  if (key == HKEY_CLASSES_ROOT)
    hive = Hive::classes_root;
  else if (key == HKEY_LOCAL_MACHINE)
    hive = Hive::local_machine;
  else
    return false;
  return true;
}

/// A copy of what an open handle names.
LONG resolve(HKEY key, HKEY__& out) {
  // A predefined root resolves to an empty path with KEY_ALL_ACCESS. Other handles are copied
  // under the mutex, so the caller works on its own copy even if another thread closes the handle.
  if (Hive hive; predefined_hive(key, hive)) {
    out = HKEY__{hive, {}, KEY_ALL_ACCESS};
    return ERROR_SUCCESS;
  }
  std::lock_guard<std::mutex> guard(handles_mutex);
  if (open_handles.count(key) == 0)
    return ERROR_INVALID_HANDLE;
  out = *key;
  return ERROR_SUCCESS;
}

HKEY new_handle(const HKEY__& named) {
  // The handle is allocated before the lock is taken. Only RegCloseKey deletes it.
  auto* handle = new HKEY__(named);
  std::lock_guard<std::mutex> guard(handles_mutex);
  open_handles.insert(handle);
  return handle;
}

/// Splits a subkey path at backslashes; a trailing backslash is ignored.
LONG parse_sub_key(LPCWSTR sub_key, KeyPath& path) {
  // A null or empty sub_key names the key itself. For example, L"SOFTWARE\\Classes\\" gives
  // {SOFTWARE, Classes}. L"A\\\\B" has an empty part and fails with ERROR_INVALID_PARAMETER, as
  // does any part longer than 255 characters.
  path.clear();
  if (sub_key == nullptr || *sub_key == L'\0')
    return ERROR_SUCCESS;
  std::wstring_view rest(sub_key);
  if (!is_valid_wide(rest))
    return ERROR_INVALID_PARAMETER;
  // Only one trailing backslash is dropped. Two of them leave an empty last part, which is
  // rejected.
  if (rest.back() == L'\\')
    rest.remove_suffix(1);
  for (;;) {
    auto end = rest.find(L'\\');
    auto part = rest.substr(0, end);
    if (part.empty() || part.size() > max_key_name)
      return ERROR_INVALID_PARAMETER;
    path.emplace_back(part);
    if (end == std::wstring_view::npos)
      return ERROR_SUCCESS;
    rest.remove_prefix(end + 1);
  }
}

LONG parse_value_name(LPCWSTR value_name, std::wstring& name) {
  // A null name becomes the empty name, which stands for the key's default value.
  name = value_name == nullptr ? L"" : value_name;
  return is_valid_wide(name) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

/// The key of an open handle within a loaded hive.
LONG key_of(Key& root, const HKEY__& named, Key*& key) {
  // Looks the handle's path up again in the freshly loaded tree. A miss means the key was deleted
  // after the handle was opened.
  key = find_key(root, named.path);
  return key != nullptr ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

KeyPath joined(const KeyPath& base, const KeyPath& sub) {
  KeyPath path = base;
  path.insert(path.end(), sub.begin(), sub.end());
  return path;
}

} // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD, REGSAM desired, PHKEY result) {
  if (result == nullptr)
    return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  HKEY__ parent{};
  KeyPath sub;
  if (LONG status = resolve(key, parent); status != ERROR_SUCCESS)
    return status;
  if (LONG status = parse_sub_key(sub_key, sub); status != ERROR_SUCCESS)
    return status;
  Key root;
  if (LONG status = read_hive(parent.hive, root); status != ERROR_SUCCESS)
    return status;
  Key* base = nullptr;
  if (LONG status = key_of(root, parent, base); status != ERROR_SUCCESS)
    return status;
  // Opening checks only that the key exists. desired is stored as given and is checked later by
  // each value or enumeration call.
  if (find_key(*base, sub) == nullptr)
    return ERROR_FILE_NOT_FOUND;
  *result = new_handle(HKEY__{parent.hive, joined(parent.path, sub), desired});
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD, LPWSTR, DWORD, REGSAM desired,
                     const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
  if (result == nullptr)
    return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  HKEY__ parent{};
  KeyPath sub;
  if (LONG status = resolve(key, parent); status != ERROR_SUCCESS)
    return status;
  if (LONG status = parse_sub_key(sub_key, sub); status != ERROR_SUCCESS)
    return status;
  bool created = false;
  LONG status = update_hive(parent.hive, [&](Key& root, bool& changed) {
    Key* at = nullptr;
    if (LONG s = key_of(root, parent, at); s != ERROR_SUCCESS)
      return s;
    // Walks the path and creates only the missing parts. KEY_CREATE_SUB_KEY is checked on the
    // parent handle, and only when something must be created, so opening an existing path through
    // a handle without that right still succeeds. If a later part is refused, the parts created
    // before it are not written, because update_hive writes only on success.
    for (const auto& name : sub) {
      auto it = at->subkeys.find(name);
      if (it == at->subkeys.end()) {
        if ((parent.access & KEY_CREATE_SUB_KEY) == 0)
          return ERROR_ACCESS_DENIED;
        it = at->subkeys.emplace(name, Key{}).first;
        created = changed = true;
      }
      at = &it->second;
    }
    return ERROR_SUCCESS;
  });
  if (status != ERROR_SUCCESS)
    return status;
  // The disposition reports whether any key along the path was new.
  if (disposition != nullptr)
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = new_handle(HKEY__{parent.hive, joined(parent.path, sub), desired});
  return ERROR_SUCCESS;
}

LONG RegCreateKeyW(HKEY key, LPCWSTR sub_key, PHKEY result) {
  return RegCreateKeyExW(key, sub_key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                         nullptr, result, nullptr);
}

LONG RegCloseKey(HKEY key) {
  // Closing a predefined root does nothing and succeeds.
  if (Hive hive; predefined_hive(key, hive))
    return ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> guard(handles_mutex);
    if (open_handles.erase(key) == 0)
      return ERROR_INVALID_HANDLE;
  }
  // Deleted after the lock is released. The handle is already out of the set, so no other call can
  // resolve it.
  delete key;
  return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD data_size) {
  // reserved must be null, and a buffer without a size pointer is refused.
  if (reserved != nullptr || (data != nullptr && data_size == nullptr))
    return ERROR_INVALID_PARAMETER;
  HKEY__ named{};
  std::wstring name;
  if (LONG status = resolve(key, named); status != ERROR_SUCCESS)
    return status;
  if ((named.access & KEY_QUERY_VALUE) == 0)
    return ERROR_ACCESS_DENIED;
  if (LONG status = parse_value_name(value_name, name); status != ERROR_SUCCESS)
    return status;
  Key root;
  if (LONG status = read_hive(named.hive, root); status != ERROR_SUCCESS)
    return status;
  Key* at = nullptr;
  if (LONG status = key_of(root, named, at); status != ERROR_SUCCESS)
    return status;
  auto it = at->values.find(name);
  if (it == at->values.end())
    return ERROR_FILE_NOT_FOUND;
  const Value& value = it->second;
  if (type != nullptr)
    *type = value.type;
  const auto size = static_cast<DWORD>(value.data.size());
  // With no size pointer, only the type is returned.
  if (data_size == nullptr)
    return ERROR_SUCCESS;
  // For example, a 10-byte value with *data_size 8 fails with ERROR_MORE_DATA and *data_size
  // becomes 10. With data null, the call succeeds and reports 10.
  if (data != nullptr && *data_size < size) {
    *data_size = size;
    return ERROR_MORE_DATA;
  }
  if (data != nullptr && size != 0)
    std::memcpy(data, value.data.data(), size);
  *data_size = size;
  return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD, DWORD type, const BYTE* data,
                    DWORD data_size) {
  if (data == nullptr && data_size != 0)
    return ERROR_INVALID_PARAMETER;
  HKEY__ named{};
  std::wstring name;
  if (LONG status = resolve(key, named); status != ERROR_SUCCESS)
    return status;
  if ((named.access & KEY_SET_VALUE) == 0)
    return ERROR_ACCESS_DENIED;
  if (LONG status = parse_value_name(value_name, name); status != ERROR_SUCCESS)
    return status;
  // The data is copied before the hive lock is taken. type is stored without any check.
  Value value{type, std::vector<BYTE>(data, data + data_size)};
  return update_hive(named.hive, [&](Key& root, bool& changed) {
    Key* at = nullptr;
    if (LONG s = key_of(root, named, at); s != ERROR_SUCCESS)
      return s;
    auto it = at->values.find(name);
    if (it != at->values.end())
      it->second = std::move(value);
    else
      at->values.emplace(name, std::move(value));
    // Always marks a change, so setting an identical value still rewrites the file.
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValueW(HKEY key, LPCWSTR value_name) {
  HKEY__ named{};
  std::wstring name;
  if (LONG status = resolve(key, named); status != ERROR_SUCCESS)
    return status;
  if ((named.access & KEY_SET_VALUE) == 0)
    return ERROR_ACCESS_DENIED;
  if (LONG status = parse_value_name(value_name, name); status != ERROR_SUCCESS)
    return status;
  return update_hive(named.hive, [&](Key& root, bool& changed) {
    Key* at = nullptr;
    if (LONG s = key_of(root, named, at); s != ERROR_SUCCESS)
      return s;
    if (at->values.erase(name) == 0)
      return ERROR_FILE_NOT_FOUND;
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR sub_key) {
  // A null sub_key is refused here, while an empty one names the handle's own key.
  if (sub_key == nullptr)
    return ERROR_INVALID_PARAMETER;
  HKEY__ parent{};
  KeyPath sub;
  if (LONG status = resolve(key, parent); status != ERROR_SUCCESS)
    return status;
  if (LONG status = parse_sub_key(sub_key, sub); status != ERROR_SUCCESS)
    return status;
  const KeyPath target = joined(parent.path, sub);
  // The hive root itself cannot be deleted.
  if (target.empty())
    return ERROR_ACCESS_DENIED;
  return update_hive(parent.hive, [&](Key& root, bool& changed) {
    Key* base = nullptr;
    // Resolving the handle's key first makes a deleted parent report ERROR_KEY_DELETED rather than
    // ERROR_FILE_NOT_FOUND. The target is then looked up from the root by its full path.
    if (LONG s = key_of(root, parent, base); s != ERROR_SUCCESS)
      return s;
    // holder is the target's parent. For a one-part target such as {AppID}, the path is empty and
    // finds the root, as it does for the predefined handles.
    Key* holder = find_key(root, KeyPath(target.begin(), target.end() - 1));
    if (holder == nullptr)
      return ERROR_FILE_NOT_FOUND;
    auto it = holder->subkeys.find(target.back());
    if (it == holder->subkeys.end())
      return ERROR_FILE_NOT_FOUND;
    // Values alone do not block deletion; only subkeys do.
    if (!it->second.subkeys.empty())
      return ERROR_ACCESS_DENIED;
    holder->subkeys.erase(it);
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_length, LPDWORD reserved,
                   LPWSTR, LPDWORD class_length, FILETIME* last_write) {
  if (name == nullptr || name_length == nullptr || reserved != nullptr)
    return ERROR_INVALID_PARAMETER;
  HKEY__ named{};
  if (LONG status = resolve(key, named); status != ERROR_SUCCESS)
    return status;
  if ((named.access & KEY_ENUMERATE_SUB_KEYS) == 0)
    return ERROR_ACCESS_DENIED;
  Key root;
  if (LONG status = read_hive(named.hive, root); status != ERROR_SUCCESS)
    return status;
  Key* at = nullptr;
  if (LONG status = key_of(root, named, at); status != ERROR_SUCCESS)
    return status;
  // Indexes the subkeys in the map's own order. std::next walks from the start each time, so each
  // call costs steps in proportion to index.
  if (index >= at->subkeys.size())
    return ERROR_NO_MORE_ITEMS;
  const std::wstring& found = std::next(at->subkeys.begin(), index)->first;
  // The buffer must also hold the NUL, so "CLSID" needs *name_length of at least 6.
  if (*name_length <= found.size())
    return ERROR_MORE_DATA;
  std::copy(found.begin(), found.end(), name);
  name[found.size()] = L'\0';
  *name_length = static_cast<DWORD>(found.size());
  // Keys carry no class and no write time, so both are reported as zero.
  if (class_length != nullptr)
    *class_length = 0;
  if (last_write != nullptr)
    *last_write = FILETIME{0, 0};
  return ERROR_SUCCESS;
}
