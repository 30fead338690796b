/*
 * Loads and saves whole registry hives, one file per hive in the registry directory, each guarded
 * by its own lock file. Readers take a shared lock. Writers take an exclusive lock around a load,
 * an edit and an atomic rewrite, so a change always starts from the latest file. A hive whose file
 * does not exist yet is built with default keys and is first written when something changes it.
 */
#include "win/registry/hive_store.hpp"

#include <cerrno>

#include "win/base/durable_file.hpp"
#include "win/base/error_codes.hpp"
#include "win/base/platform_root.hpp"
#include "win/registry/registry_codec.hpp"

namespace trivond::win::registry {

namespace {

// The keys a newly installed machine already has, which programs open
// without creating them.
Key fresh_hive(Hive hive) {
  Key root;
  switch (hive) {
    case Hive::classes_root:
      // Indexing the subkey map creates an empty key, and chaining the indexing builds a whole
      // path.
      root.subkeys[L"AppID"];
      root.subkeys[L"CLSID"];
      break;
    case Hive::local_machine: {
      root.subkeys[L"SOFTWARE"].subkeys[L"Classes"];
      auto& logs = root.subkeys[L"SYSTEM"].subkeys[L"CurrentControlSet"].subkeys[L"Services"]
                     .subkeys[L"EventLog"].subkeys;
      logs[L"Application"];
      logs[L"System"].subkeys[L"Service Control Manager"];
      break;
    }
  }
  return root;
}

LONG load(Hive hive, const std::filesystem::path& file, Key& root) {
  std::string text;
  int err = read_whole_file(file, text);
  if (err == ENOENT) {
    root = fresh_hive(hive);
    return ERROR_SUCCESS;
  }
  if (err != 0)
    return win32_error_from_errno(err);
  // A file that cannot be decoded gives ERROR_REGISTRY_CORRUPT. Because update_hive then stops
  // before writing, the file is kept as it is.
  return decode_hive(text, root) ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
}

} // namespace

LONG read_hive(Hive hive, Key& root) {
  int err = 0;
  auto dir = platform_directory("registry", err);
  if (err != 0)
    return win32_error_from_errno(err);
  auto file = dir / hive_file_name(hive);
  FileLock lock(file.string() + ".lock", FileLock::Mode::shared);
  if (lock.error() != 0)
    return win32_error_from_errno(lock.error());
  return load(hive, file, root);
}

LONG update_hive(Hive hive, const std::function<LONG(Key& root, bool& changed)>& change) {
  int err = 0;
  auto dir = platform_directory("registry", err);
  if (err != 0)
    return win32_error_from_errno(err);
  auto file = dir / hive_file_name(hive);
  FileLock lock(file.string() + ".lock", FileLock::Mode::exclusive);
  if (lock.error() != 0)
    return win32_error_from_errno(lock.error());
  Key root;
  if (LONG status = load(hive, file, root); status != ERROR_SUCCESS)
    return status;
  bool changed = false;
  // Returning early when changed stays false avoids a rewrite, so opening an existing key through
  // RegCreateKeyExW writes nothing. An error from change is returned as is.
  if (LONG status = change(root, changed); status != ERROR_SUCCESS || !changed)
    return status;
  // write_file_atomically yields an errno value, 0 on success, which is converted to the Win32
  // code returned.
  return win32_error_from_errno(write_file_atomically(file, encode_hive(root)));
}

} // namespace trivond::win::registry
