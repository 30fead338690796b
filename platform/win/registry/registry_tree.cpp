/*
 * Maps a hive to its file name, and walks a key path down the subkey maps one name per level.
 */
#include "win/registry/registry_tree.hpp"

namespace trivond::win::registry {

const char* hive_file_name(Hive hive) {
  return hive == Hive::classes_root ? "HKEY_CLASSES_ROOT.json" : "HKEY_LOCAL_MACHINE.json";
}

// An empty path returns root itself; each name is looked up under the map's ICaseLess ordering.
Key* find_key(Key& root, const KeyPath& path) {
  Key* key = &root;
  for (const auto& name : path) {
    auto it = key->subkeys.find(name);
    if (it == key->subkeys.end())
      return nullptr;
    key = &it->second;
  }
  return key;
}

} // namespace trivond::win::registry
