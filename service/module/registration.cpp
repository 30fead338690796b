// What the registration switches install and remove: the AppID key with its
// "LocalService" value, the service with its failure actions, and the
// event-log source. The firewall entry is in firewall_rule.cpp.

#include <cwchar>
#include <string>

#include "service/module/velkaris_module.hpp"
#include "win/com/format_message.hpp"
#include "win/eventlog/event_log.hpp"

namespace {

// Resource id of the registry script that UnregisterAppId applies with FALSE, that is, as an
// unregistration.
constexpr UINT registry_script_id = 104;
constexpr REGSAM read_write = KEY_READ | KEY_WRITE;
const wchar_t* const application_log_key = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
// Services the service needs, as a list ended by an empty string.
const wchar_t* const dependencies = L"RPCSS\0SamSs\0Tcpip\0";

// Byte size of a REG_SZ or REG_EXPAND_SZ value, terminator included: for L"ab" it is (2 + 1) * 2 =
// 6 bytes.
DWORD string_bytes(const wchar_t* text) {
  return static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(WCHAR));
}

/// The program's own path; false when it cannot be had whole.
bool own_path(WCHAR (&path)[MAX_PATH]) {
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return length != 0 && length != MAX_PATH;
}

/// Three restarts after 0 ms, the count of failures never reset. A failure
/// is shown with the system's text for it; the service stays installed.
void set_failure_actions(SC_HANDLE service, const wchar_t* caption) {
  // Each of the first three failures restarts the service at once (delay 0), and INFINITE as the
  // reset period keeps the failure count from going back to zero.
  SC_ACTION restart[3] = {{SC_ACTION_RESTART, 0}, {SC_ACTION_RESTART, 0}, {SC_ACTION_RESTART, 0}};
  SERVICE_FAILURE_ACTIONSW actions{INFINITE, nullptr, nullptr, 3, restart};
  if (ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions))
    return;
  const DWORD error = GetLastError();
  LPWSTR system_text = nullptr;
  // FormatMessageW allocates `system_text` itself; when it finds no text the pointer stays null,
  // the message shows only the numbers, and LocalFree is given null.
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                   FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                 reinterpret_cast<LPWSTR>(&system_text), 0, nullptr);
  WCHAR text[1024];
  if (system_text != nullptr)
    std::swprintf(text, 1024, L"System failed with error %d (0x%x): %ls", static_cast<int>(error),
                  static_cast<unsigned>(error), system_text);
  else
    std::swprintf(text, 1024, L"System failed with error %d (0x%x)", static_cast<int>(error),
                  static_cast<unsigned>(error));
  LocalFree(system_text);
  MessageBoxW(nullptr, text, caption, MB_OK | MB_ICONERROR);
}

} // namespace

// Creates or opens HKCR\AppID\{GetAppId()}; without `service` it stops there and writes no
// LocalService value, and with it the service name goes into LocalService before the service is
// installed.
HRESULT VelkarisModule::RegisterAppId(bool service) {
  HKEY app_ids = nullptr;
  LONG status = RegOpenKeyExW(HKEY_CLASSES_ROOT, L"AppID", 0, KEY_WRITE, &app_ids);
  if (status != ERROR_SUCCESS)
    return HRESULT_FROM_WIN32(status);
  HKEY app_id = nullptr;
  status = RegCreateKeyExW(app_ids, GetAppId(), 0, nullptr, REG_OPTION_NON_VOLATILE, read_write,
                           nullptr, &app_id, nullptr);
  RegCloseKey(app_ids);
  if (status != ERROR_SUCCESS)
    return HRESULT_FROM_WIN32(status);
  if (service)
    RegSetValueExW(app_id, L"LocalService", 0, REG_SZ, reinterpret_cast<const BYTE*>(m_szServiceName),
                   string_bytes(m_szServiceName));
  RegCloseKey(app_id);
  if (!service)
    return S_OK;
  // The event source and the firewall entry are added only after Install succeeds, and their own
  // failures leave the result at S_OK.
  if (!Install())
    return E_FAIL;
  update_event_source(true);
  update_firewall_rule(true);
  return S_OK;
}

// Undoes registration in reverse order: the firewall entry and event source go first, then the
// service, and the AppID value and script are touched only when Uninstall succeeds.
HRESULT VelkarisModule::UnregisterAppId() {
  update_firewall_rule(false);
  update_event_source(false);
  if (!Uninstall())
    return E_FAIL;
  HKEY app_ids = nullptr;
  LONG status = RegOpenKeyExW(HKEY_CLASSES_ROOT, L"AppID", 0, KEY_WRITE, &app_ids);
  if (status != ERROR_SUCCESS)
    return HRESULT_FROM_WIN32(status);
  HKEY app_id = nullptr;
  status = RegOpenKeyExW(app_ids, GetAppId(), 0, KEY_WRITE, &app_id);
  RegCloseKey(app_ids);
  if (status != ERROR_SUCCESS)
    return HRESULT_FROM_WIN32(status);
  // Only the LocalService value is deleted; the AppID key itself remains.
  RegDeleteValueW(app_id, L"LocalService");
  RegCloseKey(app_id);
  // The script of id 104 names no key, so this step removes nothing more, and its HRESULT becomes
  // the result.
  return UpdateRegistryFromResource(registry_script_id, FALSE);
}

bool VelkarisModule::Install() {
  // An existing service counts as installed, and its configuration and failure actions are left as
  // they are.
  if (IsInstalled())
    return true;
  WCHAR path[MAX_PATH];
  if (!own_path(path))
    return false;
  // The path is quoted so that a path with spaces is taken whole as the image to start.
  const std::wstring command = L"\"" + std::wstring(path) + L"\"";
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) {
    MessageBoxW(nullptr, L"Could not open Service Manager", m_szServiceName, MB_OK);
    return false;
  }
  // start_type comes from the base's template argument (automatic start for this module), and the
  // service runs in its own process, depending on RPCSS, SamSs and Tcpip.
  SC_HANDLE service = CreateServiceW(manager, m_szServiceName, m_szDisplayName, SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, start_type, SERVICE_ERROR_NORMAL,
                                     command.c_str(), nullptr, nullptr, dependencies, nullptr, nullptr);
  if (service == nullptr) {
    CloseServiceHandle(manager);
    MessageBoxW(nullptr, L"Could not start service", m_szServiceName, MB_OK);
    return false;
  }
  // When setting the actions fails, a message is shown but true is still returned, since the
  // service exists.
  if (restarts_on_failure)
    set_failure_actions(service, m_szServiceName);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return true;
}

// Works on the Application log key's subkey named by string 103; nothing is done when that string
// cannot be loaded.
bool VelkarisModule::update_event_source(bool add) {
  WCHAR source[256];
  if (LoadStringW(nullptr, event_source_name_id, source, 256) == 0)
    return false;
  if (!add) {
    HKEY log = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, application_log_key, 0, read_write, &log) != ERROR_SUCCESS)
      return false;
    // The result is true only when the source key is actually deleted.
    const LONG status = RegDeleteKeyW(log, source);
    RegCloseKey(log);
    return status == ERROR_SUCCESS;
  }
  const std::wstring key = std::wstring(application_log_key) + L"\\" + source;
  HKEY entry = nullptr;
  // RegCreateKeyW also opens a key that exists already, so adding twice rewrites the two values.
  if (RegCreateKeyW(HKEY_LOCAL_MACHINE, key.c_str(), &entry) != ERROR_SUCCESS)
    return false;
  WCHAR path[MAX_PATH] = L"";
  // The program's own image is named as the event message file.
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  RegSetValueExW(entry, L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(path),
                 string_bytes(path));
  const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  RegSetValueExW(entry, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                 sizeof types);
  RegCloseKey(entry);
  return true;
}

// Lets registry scripts write %APPID% for the GUID that GetAppId returns.
HRESULT VelkarisModule::AddCommonRGSReplacements(IRegistrarBase* registrar) {
  return registrar->AddReplacement(L"APPID", GetAppId());
}
