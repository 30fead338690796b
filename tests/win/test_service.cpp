// A small service on the ATL base, for the tests that start, control and stop
// a service through velkaris-sc.
//
// "-Service" installs it: the AppID key with "LocalService" and the service
// record (demand start, the program's own quoted path). "-UnregServer"
// removes both. Pause, continue, interrogate and shutdown each write the
// event "control N reached the handler".

#include <string>

#include "win/atl/atl_service_module.hpp"

namespace {

// Resource 101 matches the template argument below, which names the resource that holds the
// service name.
const trivond::win::StringResources strings{{101, L"TrivondTestService"}};

class TestService : public ATL::CAtlServiceModuleT<TestService, 101> {
public:
  static const wchar_t* GetAppId() {
    return L"{605ca86c-fdaa-4066-b78a-20b1007cfae8}";
  }

  // Opens HKCR\AppID for writing and creates or opens this program's AppID key. For a service it
  // also stores LocalService and installs the service record; a plain registration only makes sure
  // the key exists.
  HRESULT RegisterAppId(bool service) {
    HKEY app_ids = nullptr;
    if (LONG status = RegOpenKeyExW(HKEY_CLASSES_ROOT, L"AppID", 0, KEY_WRITE, &app_ids); status != ERROR_SUCCESS)
      return HRESULT_FROM_WIN32(status);
    HKEY app_id = nullptr;
    LONG status = RegCreateKeyExW(app_ids, GetAppId(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &app_id, nullptr);
    RegCloseKey(app_ids);
    if (status != ERROR_SUCCESS)
      return HRESULT_FROM_WIN32(status);
    // The size counts the terminating null, in bytes: an 18-character name such as
    // TrivondTestService gives (18 + 1) * 2 = 38.
    if (service)
      RegSetValueExW(app_id, L"LocalService", 0, REG_SZ, reinterpret_cast<const BYTE*>(m_szServiceName),
                     static_cast<DWORD>((std::wcslen(m_szServiceName) + 1) * sizeof(WCHAR)));
    RegCloseKey(app_id);
    return !service || Install() ? S_OK : E_FAIL;
  }

  HRESULT UnregisterAppId() {
    // The service record is removed first; if Uninstall fails, the AppID value is left in place.
    if (!Uninstall())
      return E_FAIL;
    HKEY app_id = nullptr;
    std::wstring path = std::wstring(L"AppID\\") + GetAppId();
    if (LONG status = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_WRITE, &app_id); status != ERROR_SUCCESS)
      return HRESULT_FROM_WIN32(status);
    RegDeleteValueW(app_id, L"LocalService");
    RegCloseKey(app_id);
    return S_OK;
  }

  HRESULT PreMessageLoop(int show_command) {
    HRESULT hr = CAtlServiceModuleT::PreMessageLoop(show_command);
    if (FAILED(hr))
      return hr;
    // RUNNING is reported only after the base setup succeeds; on failure the base's HRESULT is
    // returned unchanged.
    SetServiceStatus(SERVICE_RUNNING);
    return S_OK;
  }

  // The logged numbers are the standard SERVICE_CONTROL codes for pause, continue, interrogate and
  // shutdown, the values the control test expects.
  void OnPause() {
    LogEvent(L"control %u reached the handler", 2u);
  }

  void OnContinue() {
    LogEvent(L"control %u reached the handler", 3u);
  }

  void OnInterrogate() {
    LogEvent(L"control %u reached the handler", 4u);
  }

  void OnShutdown() {
    LogEvent(L"control %u reached the handler", 5u);
  }

private:
  bool Install() {
    // Installing twice is a no-op that succeeds, so -Service can run before every test.
    if (IsInstalled())
      return true;
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means GetModuleFileNameW cut the path short.
    if (length == 0 || length == MAX_PATH)
      return false;
    // Quoting keeps a path that contains spaces as one command.
    std::wstring quoted = L"\"" + std::wstring(path) + L"\"";
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr)
      return false;
    SC_HANDLE service = CreateServiceW(manager, m_szServiceName, m_szServiceName, SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                       SERVICE_ERROR_NORMAL, quoted.c_str(), nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
    if (service != nullptr)
      CloseServiceHandle(service);
    CloseServiceHandle(manager);
    // Success is whether CreateServiceW returned a handle; the handle itself is only closed.
    return service != nullptr;
  }
};

} // namespace

int main() {
  TestService module;
  return module.WinMain(SW_HIDE);
}
