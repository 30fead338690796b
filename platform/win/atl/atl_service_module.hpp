#pragma once

// CAtlServiceModuleT<T, service_name_id>: the service shell's base.
//
// T derives from it, declares `static const wchar_t* GetAppId()` (the AppID
// GUID in braces) and defines `HRESULT RegisterAppId(bool service)` and
// `HRESULT UnregisterAppId()` (the switches call them). T may replace any of
// Start, ServiceMain, Handler, OnStop, OnPause, OnContinue, OnInterrogate,
// OnShutdown, OnUnknownRequest, Run, PreMessageLoop, RunMessageLoop and
// PostMessageLoop by a member of the same name; the bases call T's.
//
//   int main() { MyModule module; return module.WinMain(0); }

#include <cstdarg>

#include "win/atl/atl_module.hpp"
#include "win/atl/log_event.hpp"
#include "win/atl/switch_parser.hpp"
#include "win/base/interlocked.hpp"
#include "win/base/last_error.hpp"
#include "win/com/com_init.hpp"
#include "win/com/message_box.hpp"
#include "win/com/process_info.hpp"
#include "win/registry/registry.hpp"
#include "win/scm/scm.hpp"

constexpr int SW_HIDE = 0;

namespace ATL {

template <class T, UINT service_name_id>
class CAtlServiceModuleT : public CAtlExeModuleT<T> {
public:
  CAtlServiceModuleT() noexcept {
    m_szServiceName[0] = L'\0';
    LoadStringW(nullptr, service_name_id, m_szServiceName, 256);
    m_status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
  }

  /// The process's run: -1 when the module could not initialise; the
  /// switch's result when one was handled; else Start's result. Outside
  /// service mode, uninitialises the COM that Start initialised.
  int WinMain(int show_command) {
    if (FAILED(this->m_hrInit))
      return -1;
    T* t = static_cast<T*>(this);
    HRESULT hr = S_OK;
    if (t->ParseCommandLine(GetCommandLineW(), &hr))
      hr = t->Start(show_command);
    if (!m_bService && m_bComInitialized)
      CoUninitialize();
    return hr;
  }

  /// Handles the first registration switch of the line (see
  /// switch_parser.hpp): false with its result in *result when one was
  /// handled, true when the program goes on to Start. The per-user switches
  /// run as their machine-wide forms: registering for the current user only
  /// moves what the registrar and the COM-server step write, and here
  /// neither writes anything.
  bool ParseCommandLine(LPCWSTR command_line, HRESULT* result) {
    using trivond::win::atl::Switch;
    T* t = static_cast<T*>(this);
    *result = S_OK;
    switch (trivond::win::atl::find_switch(command_line)) {
      case Switch::none:
        return true;
      case Switch::unreg_server:
        *result = t->UnregisterServer(TRUE);
        if (SUCCEEDED(*result))
          *result = t->UnregisterAppId();
        return false;
      case Switch::reg_server:
        *result = t->RegisterAppId(false);
        if (SUCCEEDED(*result))
          *result = t->RegisterServer(TRUE);
        return false;
      case Switch::service:
        *result = t->RegisterAppId(true);
        if (SUCCEEDED(*result))
          *result = t->RegisterServer(TRUE);
        return false;
    }
    return true;
  }

  /// Service mode when HKCR\AppID\<AppID> holds a usable "LocalService"
  /// string: then runs the dispatcher; else initialises COM and runs the
  /// module on this thread. Returns the exit code.
  HRESULT Start(int show_command) {
    T* t = static_cast<T*>(this);
    HKEY app_ids = nullptr;
    LONG status = RegOpenKeyExW(HKEY_CLASSES_ROOT, L"AppID", 0, KEY_READ, &app_ids);
    if (status != ERROR_SUCCESS) {
      m_status.dwWin32ExitCode = static_cast<DWORD>(status);
      return status;
    }
    HKEY app_id = nullptr;
    status = RegOpenKeyExW(app_ids, T::GetAppId(), 0, KEY_READ, &app_id);
    RegCloseKey(app_ids);
    if (status != ERROR_SUCCESS) {
      m_status.dwWin32ExitCode = static_cast<DWORD>(status);
      return status;
    }
    WCHAR value[MAX_PATH];
    DWORD size = sizeof value;
    DWORD type = REG_NONE;
    status = RegQueryValueExW(app_id, L"LocalService", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
    RegCloseKey(app_id);
    m_bService = status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) &&
                 (size == 0 || (size % sizeof(WCHAR) == 0 && value[size / sizeof(WCHAR) - 1] == L'\0'));
    if (m_bService) {
      SERVICE_TABLE_ENTRYW table[] = {{m_szServiceName, ServiceMainEntry}, {nullptr, nullptr}};
      if (!StartServiceCtrlDispatcherW(table))
        m_status.dwWin32ExitCode = GetLastError();
      return static_cast<HRESULT>(m_status.dwWin32ExitCode);
    }
    HRESULT hr = CoInitialize(nullptr);
    if (hr != RPC_E_CHANGED_MODE) {
      if (FAILED(hr))
        return hr;
      m_bComInitialized = true;
    }
    m_status.dwWin32ExitCode = static_cast<DWORD>(t->Run(show_command));
    return static_cast<HRESULT>(m_status.dwWin32ExitCode);
  }

  /// The service's run on the dispatcher's new thread. When COM cannot be
  /// initialised, reports stopped with the COM error as exit code.
  void ServiceMain(DWORD, LPWSTR*) {
    T* t = static_cast<T*>(this);
    m_status.dwCurrentState = SERVICE_START_PENDING;
    m_dwThreadID = GetCurrentThreadId();
    m_hServiceStatus = RegisterServiceCtrlHandlerW(m_szServiceName, HandlerEntry);
    if (m_hServiceStatus == nullptr) {
      LogEvent(L"Handler not installed");
      return;
    }
    SetServiceStatus(SERVICE_START_PENDING);
    m_status.dwWin32ExitCode = S_OK;
    m_status.dwCheckPoint = 0;
    m_status.dwWaitHint = 0;
    HRESULT hr = CoInitialize(nullptr);
    if (hr != RPC_E_CHANGED_MODE) {
      if (FAILED(hr)) {
        m_status.dwWin32ExitCode = static_cast<DWORD>(hr);
        SetServiceStatus(SERVICE_STOPPED);
        return;
      }
      m_bComInitialized = true;
    }
    m_status.dwWin32ExitCode = static_cast<DWORD>(t->Run(SW_HIDE));
    if (m_bService && m_bComInitialized) {
      CoUninitialize();
      m_bComInitialized = false;
    }
    SetServiceStatus(SERVICE_STOPPED);
    LogEvent(L"Service stopped");
  }

  /// A control, on the dispatcher's thread.
  void Handler(DWORD control) {
    T* t = static_cast<T*>(this);
    switch (control) {
      case SERVICE_CONTROL_STOP:
        t->OnStop();
        break;
      case SERVICE_CONTROL_PAUSE:
        t->OnPause();
        break;
      case SERVICE_CONTROL_CONTINUE:
        t->OnContinue();
        break;
      case SERVICE_CONTROL_INTERROGATE:
        t->OnInterrogate();
        break;
      case SERVICE_CONTROL_SHUTDOWN:
        t->OnShutdown();
        break;
      default:
        t->OnUnknownRequest(control);
    }
  }

  /// Reports stop-pending and ends the service thread's message loop.
  void OnStop() {
    SetServiceStatus(SERVICE_STOP_PENDING);
    PostThreadMessageW(m_dwThreadID, WM_QUIT, 0, 0);
  }

  void OnPause() {
  }

  void OnContinue() {
  }

  void OnInterrogate() {
  }

  void OnShutdown() {
  }

  void OnUnknownRequest(DWORD) {
    LogEvent(L"Bad service request");
  }

  /// The event of LogEvent (log_event.hpp), with the service name as source.
  void LogEvent(LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    trivond::win::atl::log_event(m_szServiceName, m_bService, format, args);
    va_end(args);
  }

  /// Exchanges the state of the status record, then reports the record.
  void SetServiceStatus(DWORD state) {
    InterlockedExchange(&m_status.dwCurrentState, state);
    ::SetServiceStatus(m_hServiceStatus, &m_status);
  }

  /// Whether the service exists in the SCM's database.
  BOOL IsInstalled() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr)
      return FALSE;
    SC_HANDLE service = OpenServiceW(manager, m_szServiceName, SERVICE_QUERY_CONFIG);
    if (service != nullptr)
      CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return service != nullptr;
  }

  /// Stops and deletes the service; a message box (caption: the service
  /// name) tells each failure.
  BOOL Uninstall() {
    if (!IsInstalled())
      return TRUE;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr) {
      MessageBoxW(nullptr, L"Could not open Service Manager", m_szServiceName, MB_OK);
      return FALSE;
    }
    SC_HANDLE service = OpenServiceW(manager, m_szServiceName, SERVICE_STOP | DELETE);
    if (service == nullptr) {
      CloseServiceHandle(manager);
      MessageBoxW(nullptr, L"Could not open service", m_szServiceName, MB_OK);
      return FALSE;
    }
    SERVICE_STATUS status{};
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) {
      const DWORD error = GetLastError();
      const bool stopped_or_stopping =
        error == ERROR_SERVICE_NOT_ACTIVE ||
        (error == ERROR_SERVICE_CANNOT_ACCEPT_CTRL && status.dwCurrentState == SERVICE_STOP_PENDING);
      if (!stopped_or_stopping)
        MessageBoxW(nullptr, L"Could not stop service", m_szServiceName, MB_OK);
    }
    const BOOL deleted = DeleteService(service);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    if (deleted)
      return TRUE;
    MessageBoxW(nullptr, L"Could not delete service", m_szServiceName, MB_OK);
    return FALSE;
  }

  /// The dispatcher's entry and the control handler, reaching the module
  /// through _pAtlModule.
  static void ServiceMainEntry(DWORD argc, LPWSTR* argv) {
    static_cast<T*>(_pAtlModule)->ServiceMain(argc, argv);
  }

  static void HandlerEntry(DWORD control) {
    static_cast<T*>(_pAtlModule)->Handler(control);
  }

  WCHAR m_szServiceName[256];
  SERVICE_STATUS_HANDLE m_hServiceStatus = nullptr;
  SERVICE_STATUS m_status;
  bool m_bService = true;
  bool m_bComInitialized = false;
  DWORD m_dwThreadID = 0;
};

} // namespace ATL
