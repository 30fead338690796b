#pragma once

// The module bases below the service module: the one module of the process
// (CAtlModule), registry scripts (CAtlModuleT) and the executable's switches
// and run sequence (CAtlExeModuleT).
//
// The bases reach the program's class T statically: a member of T with the
// name of a base member (PreMessageLoop, Run, ...) replaces it for every
// call the bases make.
//
// The COM-server (un)registration step (RegisterServer, UnregisterServer) has
// nothing to do: a program on these bases has no COM classes and no type
// library, so the step succeeds (S_OK) without looking for a type-library
// file. The switches therefore rest on their AppID, service, event-source
// and firewall steps alone.

#include <atomic>

#include "win/atl/registrar.hpp"
#include "win/atl/resources.hpp"
#include "win/base/error_codes.hpp"
#include "win/base/types.hpp"
#include "win/com/message_queue.hpp"

namespace ATL {

/// The module of the process. Constructing a second one while the first
/// exists fails its initialisation (m_hrInit), and WinMain then returns -1.
class CAtlModule {
public:
  CAtlModule() noexcept;
  virtual ~CAtlModule();
  CAtlModule(const CAtlModule&) = delete;
  CAtlModule& operator=(const CAtlModule&) = delete;

  virtual LONG Lock();
  virtual LONG Unlock();
  virtual LONG GetLockCount();
  /// Adds the replacements of the module's registry scripts; none here.
  virtual HRESULT AddCommonRGSReplacements(IRegistrarBase* registrar);

  HRESULT m_hrInit;

protected:
  std::atomic<LONG> m_nLockCnt{0};
};

/// The module the static service entry and handler reach.
extern CAtlModule* _pAtlModule;

template <class T>
class CAtlModuleT : public CAtlModule {
public:
  HRESULT RegisterServer(BOOL = FALSE, const CLSID* = nullptr) {
    return S_OK;
  }

  HRESULT UnregisterServer(BOOL = FALSE, const CLSID* = nullptr) {
    return S_OK;
  }

  /// Applies registry script id (see registrar.hpp), registering or
  /// unregistering alike, after AddCommonRGSReplacements; DISP_E_EXCEPTION
  /// when the program has no such script.
  HRESULT UpdateRegistryFromResource(UINT id, BOOL /*do_register*/) {
    std::wstring script;
    if (!trivond::win::find_registry_resource(id, script))
      return DISP_E_EXCEPTION;
    trivond::win::atl::Registrar registrar;
    HRESULT hr = static_cast<T*>(this)->AddCommonRGSReplacements(&registrar);
    if (FAILED(hr))
      return hr;
    return registrar.apply(script);
  }
};

template <class T>
class CAtlExeModuleT : public CAtlModuleT<T> {
public:
  /// Registers the class objects: there are none, so nothing was registered
  /// (S_FALSE, a success).
  HRESULT PreMessageLoop(int) {
    return S_FALSE;
  }

  /// Fetches and dispatches the thread's messages until WM_QUIT or an error.
  void RunMessageLoop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  /// Revokes the class objects (none).
  HRESULT PostMessageLoop() {
    return S_OK;
  }

  /// PreMessageLoop; when it succeeded, the message loop; the pre-loop
  /// error, or else PostMessageLoop's result.
  HRESULT Run(int show_command = 0) {
    T* t = static_cast<T*>(this);
    HRESULT hr = t->PreMessageLoop(show_command);
    if (FAILED(hr))
      return hr;
    t->RunMessageLoop();
    return t->PostMessageLoop();
  }
};

} // namespace ATL
