/*
 * Keeps service records as subkeys of SYSTEM\CurrentControlSet\Services in the HKLM hive and
 * translates between a key's values and ServiceConfig. Reads load the hive with read_hive and only
 * look up keys. Writes go through update_hive with a callback that edits the loaded tree and sets
 * changed to have it written. change_service is the common write path: it turns the subkey into a
 * ServiceConfig, lets the caller edit it and choose keep, write or remove, then stores or erases
 * the subkey. A subkey counts as a service only when its Type value reads as a DWORD.
 */
#include "win/scm/service_database.hpp"

#include "win/registry/hive_store.hpp"
#include "win/registry/registry.hpp"
#include "win/registry/value_data.hpp"

namespace trivond::win::scm {

namespace {

using registry::Hive;
using registry::Key;
using registry::Value;

const registry::KeyPath services_path = {L"SYSTEM", L"CurrentControlSet", L"Services"};

// Little-endian: 0x01020304 is appended as bytes 04 03 02 01.
void put_word(std::vector<BYTE>& out, DWORD word) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<BYTE>(word >> (8 * i)));
}

// The caller must ensure that bytes at to at+3 exist; decode_failure_actions checks the length
// before any call.
DWORD get_word(const std::vector<BYTE>& data, std::size_t at) {
  DWORD word = 0;
  for (std::size_t i = 0; i < 4; ++i)
    word |= static_cast<DWORD>(data[at + i]) << (8 * i);
  return word;
}

bool is_service(const Key& key) {
  DWORD type = 0;
  auto it = key.values.find(L"Type");
  return it != key.values.end() && registry::read_dword(it->second, type);
}

// Gives an empty string when the value is absent.
std::wstring string_of(const Key& key, const wchar_t* name) {
  std::wstring text;
  if (auto it = key.values.find(name); it != key.values.end())
    registry::read_string(it->second, text);
  return text;
}

// Gives otherwise when the value is absent.
DWORD dword_of(const Key& key, const wchar_t* name, DWORD otherwise) {
  DWORD number = otherwise;
  if (auto it = key.values.find(name); it != key.values.end())
    registry::read_dword(it->second, number);
  return number;
}

std::vector<std::wstring> strings_of(const Key& key, const wchar_t* name) {
  std::vector<std::wstring> strings;
  if (auto it = key.values.find(name); it != key.values.end())
    registry::read_multi_string(it->second, strings);
  return strings;
}

// Absent values take the same defaults as ServiceConfig. FailureActions is decoded only when
// present, and badly sized data leaves the defaults in place. Any nonzero DeleteFlag marks the
// record.
ServiceConfig config_of(const std::wstring& name, const Key& key) {
  ServiceConfig config;
  config.name = name;
  config.display_name = string_of(key, L"DisplayName");
  config.type = dword_of(key, L"Type", SERVICE_WIN32_OWN_PROCESS);
  config.start = dword_of(key, L"Start", SERVICE_DEMAND_START);
  config.error_control = dword_of(key, L"ErrorControl", SERVICE_ERROR_NORMAL);
  config.image_path = string_of(key, L"ImagePath");
  config.dependencies = strings_of(key, L"DependOnService");
  config.start_name = string_of(key, L"ObjectName");
  if (auto it = key.values.find(L"FailureActions"); it != key.values.end())
    decode_failure_actions(it->second.data, config.failure);
  config.marked_for_delete = dword_of(key, L"DeleteFlag", 0) != 0;
  return config;
}

/// Writes the record's values, removing those it leaves empty.
void store(const ServiceConfig& config, Key& key) {
  auto put = [&](const wchar_t* name, bool present, Value value) {
    if (present)
      key.values[name] = std::move(value);
    else
      key.values.erase(name);
  };
  put(L"Type", true, registry::dword_value(config.type));
  put(L"Start", true, registry::dword_value(config.start));
  put(L"ErrorControl", true, registry::dword_value(config.error_control));
  put(L"ImagePath", true, registry::string_value(REG_EXPAND_SZ, config.image_path));
  put(L"DisplayName", true, registry::string_value(REG_SZ, config.display_name));
  put(L"ObjectName", true, registry::string_value(REG_SZ, config.start_name));
  // Empty dependency or action lists remove their values rather than storing empty ones. A reset
  // period with no actions is therefore not kept. DeleteFlag is written as 1 only while marked.
  put(L"DependOnService", !config.dependencies.empty(), registry::multi_string_value(config.dependencies));
  put(L"FailureActions", !config.failure.actions.empty(),
      Value{REG_BINARY, encode_failure_actions(config.failure)});
  put(L"DeleteFlag", config.marked_for_delete, registry::dword_value(1));
}

// operator[] creates any missing key along the path. Only the write paths use this; read_service
// uses find_key and creates nothing.
Key& services_key(Key& root) {
  Key* key = &root;
  for (const auto& name : services_path)
    key = &key->subkeys[name];
  return *key;
}

} // namespace

// Reads the whole hive just to learn whether it can be read.
LONG check_service_database() {
  Key root;
  return registry::read_hive(Hive::local_machine, root);
}

LONG read_service(const std::wstring& name, ServiceConfig& config) {
  Key root;
  if (LONG status = registry::read_hive(Hive::local_machine, root); status != ERROR_SUCCESS)
    return status;
  Key* services = registry::find_key(root, services_path);
  if (services == nullptr)
    return ERROR_SERVICE_DOES_NOT_EXIST;
  auto it = services->subkeys.find(name);
  if (it == services->subkeys.end() || !is_service(it->second))
    return ERROR_SERVICE_DOES_NOT_EXIST;
  config = config_of(it->first, it->second);
  return ERROR_SUCCESS;
}

// Any existing subkey of that name blocks creation, even one without a Type value. A flagged one
// reports ERROR_SERVICE_MARKED_FOR_DELETE instead of ERROR_SERVICE_EXISTS.
LONG create_service(const ServiceConfig& config) {
  return registry::update_hive(Hive::local_machine, [&](Key& root, bool& changed) {
    Key& services = services_key(root);
    auto it = services.subkeys.find(config.name);
    if (it != services.subkeys.end())
      return dword_of(it->second, L"DeleteFlag", 0) != 0 ? ERROR_SERVICE_MARKED_FOR_DELETE
                                                          : ERROR_SERVICE_EXISTS;
    store(config, services.subkeys[config.name]);
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG change_service(const std::wstring& name,
                    const std::function<LONG(ServiceConfig&, RecordChange&)>& change) {
  return registry::update_hive(Hive::local_machine, [&](Key& root, bool& changed) {
    Key& services = services_key(root);
    auto it = services.subkeys.find(name);
    if (it == services.subkeys.end() || !is_service(it->second))
      return ERROR_SERVICE_DOES_NOT_EXIST;
    ServiceConfig config = config_of(it->first, it->second);
    RecordChange what = RecordChange::write;
    // A failing change returns before anything is stored into the tree.
    if (LONG status = change(config, what); status != ERROR_SUCCESS)
      return status;
    if (what == RecordChange::write)
      store(config, it->second);
    else if (what == RecordChange::remove)
      services.subkeys.erase(it);
    // With keep, changed stays false and nothing is written.
    changed = what != RecordChange::keep;
    return ERROR_SUCCESS;
  });
}

LONG update_service(const std::wstring& name, const std::function<LONG(ServiceConfig&)>& change) {
  // The RecordChange is left at its write default, so a successful change is always stored.
  return change_service(name, [&](ServiceConfig& config, RecordChange&) { return change(config); });
}

// Produces 8 + 8n bytes; two actions give 24.
std::vector<BYTE> encode_failure_actions(const FailureActions& failure) {
  std::vector<BYTE> data;
  put_word(data, failure.reset_period);
  put_word(data, static_cast<DWORD>(failure.actions.size()));
  for (const auto& action : failure.actions) {
    put_word(data, static_cast<DWORD>(action.Type));
    put_word(data, action.Delay);
  }
  return data;
}

// Rejects data shorter than 8 bytes or whose length disagrees with its count. A count of 2 needs
// exactly 24 bytes. On rejection, failure is left untouched.
bool decode_failure_actions(const std::vector<BYTE>& data, FailureActions& failure) {
  if (data.size() < 8)
    return false;
  DWORD count = get_word(data, 4);
  // Widening count before multiplying keeps a huge count from wrapping in 32 bits.
  if (data.size() != 8 + static_cast<std::size_t>(count) * 8)
    return false;
  failure.reset_period = get_word(data, 0);
  failure.actions.clear();
  for (DWORD i = 0; i < count; ++i)
    failure.actions.push_back(
      SC_ACTION{static_cast<SC_ACTION_TYPE>(get_word(data, 8 + i * 8)), get_word(data, 12 + i * 8)});
  return true;
}

} // namespace trivond::win::scm
